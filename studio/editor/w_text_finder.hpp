#ifndef VELTO_STUDIO_EDITOR_W_TEXT_FINDER_HPP
#define VELTO_STUDIO_EDITOR_W_TEXT_FINDER_HPP

#include <QString>
#include <QWidget>
#include <memory>

namespace Ui {
class WTextFinder;
}
class QTextEdit;
class QShowEvent;

/// The slim find-and-replace bar under a script editor: searches its target
/// for the find field's text, case-insensitive and without wrapping, and
/// replaces the target's selection by the replace field's text.
class WTextFinder : public QWidget {
  Q_OBJECT

 public:
  explicit WTextFinder(QWidget* parent = nullptr);
  ~WTextFinder() override;

  /// From the start of the target's text.
  bool find(const QString& vSearch);
  bool findPrev();
  bool findNext();
  /// Whether the target had a selection to replace.
  bool replace();

  /// The text edit searched; not owned. Nothing happens while it is unset.
  QTextEdit* mTextEdit = nullptr;

 signals:
  void did_find(const QString& vSearch);
  void did_findPrev();
  void did_findNext();
  void do_close(bool vDo);

 protected:
  void showEvent(QShowEvent* event) override;

 private slots:
  void on_leFind_textEdited(const QString& vSearch);
  void on_tbFindPrev_clicked();
  void on_tbFindNext_clicked();
  void on_tbReplacePrev_clicked();
  void on_tbReplaceNext_clicked();
  void on_toolButton_clicked();

 private:
  std::unique_ptr<Ui::WTextFinder> ui;
};

#endif
