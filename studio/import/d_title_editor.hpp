#ifndef VELTO_STUDIO_IMPORT_D_TITLE_EDITOR_HPP
#define VELTO_STUDIO_IMPORT_D_TITLE_EDITOR_HPP

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>

namespace Ui {
class DTitleEditor;
}

/// A one-line dialog for the column names of a data file. OK hands the line
/// to `ok`, unless the check function has something to say about it: then
/// its message shows in red under the line until the user types again.
class DTitleEditor : public QDialog {
  Q_OBJECT

 public:
  /// Gives a message for an unacceptable line, an empty text otherwise.
  using Check = std::function<QString(const QString&)>;

  explicit DTitleEditor(QWidget* parent = nullptr);
  ~DTitleEditor() override;

  /// Sets the line, the field wide enough to show it.
  void setText(const QString& text);
  QString text() const;
  void setCheck(Check check);

 signals:
  void ok(const QString& vTitle);
  /// Not emitted: Cancel only rejects the dialog.
  void cancel();

 private slots:
  void on_tb_OK_clicked();
  void on_tb_Cancel_clicked();
  void setMessageHidden();

 private:
  std::unique_ptr<Ui::DTitleEditor> ui;
  Check mCheck;
};

#endif
