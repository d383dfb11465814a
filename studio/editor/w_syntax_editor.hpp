#ifndef VELTO_STUDIO_EDITOR_W_SYNTAX_EDITOR_HPP
#define VELTO_STUDIO_EDITOR_W_SYNTAX_EDITOR_HPP

#include <QColor>
#include <QString>
#include <QTextEdit>
#include <memory>

namespace Ui {
class WSyntaxEditor;
}
class SyntaxHighlighter;
class QKeyEvent;

/// The script editor: a never-wrapping text edit coloured by the script
/// highlighter, with a tinted current line and line-oriented commands
/// (select line, duplicate, indent, unindent, toggle comment) and smarter
/// Tab, Enter and arrow keys.
class WSyntaxEditor : public QTextEdit {
  Q_OBJECT

 public:
  explicit WSyntaxEditor(QWidget* parent = nullptr);
  ~WSyntaxEditor() override;

  /// 0 engine script, 1 Mplus input: switches the highlighter's rules and
  /// the comment marker.
  void setMode(int vMode);
  int mode() const;

 public slots:
  void duplicateSelection();
  void selectLine();
  void addIndent();
  void unIndent();
  void comment();
  void applySettings();
  void highlightCurrentLine();
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void setTabStop();
  /// Replaces the range [from, to) by `text` in one insertion and leaves
  /// the selection from `anchor` to `position`.
  void replaceRange(int from, int to, const QString& text, int anchor, int position);

  SyntaxHighlighter* mHighlighter = nullptr;  // owned by the document
  std::unique_ptr<Ui::WSyntaxEditor> ui;
  QColor mLineHighlightColor;
  QString mCommentMarker;
};

#endif
