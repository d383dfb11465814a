/*
 * Implements a script editor whose line commands work on plain text and document positions. With a
 * selection, indent, unindent and comment share one path: `selectionOf` takes the text from the
 * start of the first line, `takenLines` cuts it into lines with offsets, the command edits that
 * string from the last line up, and `replaceRange` writes it back and restores the selection with
 * its direction. Without a selection they edit the cursor's line directly. The highlighter
 * supplies the mode and the expression that recognises commented lines, while this class keeps the
 * marker to insert.
 */
#include "editor/w_syntax_editor.hpp"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPalette>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QVector>
#include <algorithm>

#include "editor/script_highlighter.hpp"
#include "settings/c_settings.hpp"
#include "ui_w_syntax_editor.h"

namespace {

const QString kNewline = QStringLiteral("\n");

/// One line of a selection as far as the selection reaches into it.
struct TakenLine {
  int offset;    // in the selection's text, which starts at its first line's start
  QString text;  // up to the line's end or the selection's end
};

/// The lines of `text` that start before its end: a line break at the very
/// end opens no further line.
QVector<TakenLine> takenLines(const QString& text) {
  // "a\n\nb\n" gives the offsets 0, 2 and 3: the empty line is kept, and the final break moves
  // `offset` to 5, which ends the loop.
  QVector<TakenLine> lines;
  int offset = 0;
  while (offset < text.size()) {
    int end = text.indexOf(QLatin1Char('\n'), offset);
    if (end < 0) end = text.size();
    lines.append({offset, text.mid(offset, end - offset)});
    offset = end + 1;
  }
  return lines;
}

/// Characters an unindent takes from the start of `line`: blanks, at most
/// four, and one tab ends the take.
int indentToRemove(const QString& line) {
  // Six blanks give 4, a tab followed by blanks gives 1, and two blanks with a tab give 3.
  int n = 0;
  while (n < std::min<int>(4, line.size())) {
    const QChar c = line.at(n);
    if (c == QLatin1Char(' ')) {
      ++n;
    } else {
      if (c == QLatin1Char('\t')) ++n;
      break;
    }
  }
  return n;
}

/// Length of the blanks and tabs that open `line`.
int leadingBlanks(const QString& line) {
  int n = 0;
  while (n < line.size() && (line.at(n) == QLatin1Char(' ') || line.at(n) == QLatin1Char('\t')))
    ++n;
  return n;
}

bool onlyBlanks(const QString& text) { return leadingBlanks(text) == text.size(); }

}  // namespace

WSyntaxEditor::WSyntaxEditor(QWidget* parent)
    : QTextEdit(parent), ui(std::make_unique<Ui::WSyntaxEditor>()) {
  ui->setupUi(this);
  // Set before `setTabStop`, which measures a blank in the current font.
  setFont(gCSettings.mSyntaxEditorFont);
  mHighlighter = new SyntaxHighlighter(document());
  connect(&gCSettings, &CSettings::did_apply, this, &WSyntaxEditor::applySettings);
  setTabStop();
  connect(this, &QTextEdit::cursorPositionChanged, this, &WSyntaxEditor::highlightCurrentLine);
  connect(this, &QTextEdit::selectionChanged, this, &WSyntaxEditor::highlightCurrentLine);

  // Selected text keeps its syntax colours.
  QPalette p = palette();
  p.setBrush(QPalette::HighlightedText, QBrush(Qt::NoBrush));
  QVariantMap colours;
  // A white window has lightness 1 and takes the light colours; a dark grey one at about 0.13
  // takes the dark ones.
  if (p.color(QPalette::Window).lightnessF() > 0.5) {
    mHighlighter->setLightColors();
    colours = gCSettings.highlightColor();
  } else {
    mHighlighter->setDarkColors();
    colours = gCSettings.highlightColorDark();
  }
  p.setBrush(QPalette::Highlight,
             QBrush(colours.value(QStringLiteral("selected")).value<QColor>()));
  mLineHighlightColor = colours.value(QStringLiteral("lineHi")).value<QColor>();

  setPalette(p);
  highlightCurrentLine();
  setCursorWidth(2);
  setAcceptRichText(false);
  mCommentMarker = gCSettings.mComment;
}

// Defined here, where `Ui::WSyntaxEditor` is a complete type, as `std::unique_ptr` needs in order
// to delete it.
WSyntaxEditor::~WSyntaxEditor() = default;

void WSyntaxEditor::setMode(int vMode) {
  mHighlighter->setMode(vMode);
  mCommentMarker = vMode == 1 ? QStringLiteral("!") : gCSettings.mComment;
}

int WSyntaxEditor::mode() const { return mHighlighter->mode(); }

void WSyntaxEditor::applySettings() {
  setFont(gCSettings.mSyntaxEditorFont);
  setTabStop();
}

// Depends on the font, so it has to run again after a font change. A blank 8 pixels wide gives a
// stop every 32 pixels.
void WSyntaxEditor::setTabStop() {
  setTabStopDistance(4 * QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' ')));
}

void WSyntaxEditor::highlightCurrentLine() {
  if (textCursor().hasSelection()) {
    setExtraSelections({});
  } else if (!isReadOnly()) {
    QTextEdit::ExtraSelection line;
    line.format.setBackground(QBrush(mLineHighlightColor));
    line.format.setProperty(QTextFormat::FullWidthSelection, true);
    line.cursor = textCursor();
    line.cursor.clearSelection();
    setExtraSelections({line});
  }
}

// `anchor` and `position` count in the text after the replacement, so callers add their length
// changes first. A `position` before `anchor` keeps a selection that was made backwards.
// `textCursor()` hands out copies, hence the final `setTextCursor`.
void WSyntaxEditor::replaceRange(int from, int to, const QString& text, int anchor, int position) {
  QTextCursor c(document());
  c.setPosition(from);
  c.setPosition(to, QTextCursor::KeepAnchor);
  c.insertText(text);
  c.setPosition(anchor);
  c.setPosition(position, QTextCursor::KeepAnchor);
  setTextCursor(c);
}

void WSyntaxEditor::selectLine() {
  QTextCursor c = textCursor();
  if (c.hasSelection()) {
    const int start = document()->findBlock(c.selectionStart()).position();
    const QTextBlock last = document()->findBlock(c.selectionEnd());
    // `length()` counts the block's separator, so this is the position just before the line break.
    // With "ab\ncd" and 0 to 1 selected, `lineEnd` is 2 and the selection becomes 0 to 3. Since
    // that end is the start of the next line, a repeated call takes in one more line.
    const int lineEnd = last.position() + last.length() - 1;
    const int textEnd = document()->characterCount() - 1;
    c.setPosition(start);
    c.setPosition(lineEnd < textEnd ? lineEnd + 1 : textEnd, QTextCursor::KeepAnchor);
  } else {
    c.movePosition(QTextCursor::StartOfBlock);
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    c.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
  }
  setTextCursor(c);
}

void WSyntaxEditor::duplicateSelection() {
  QTextCursor c = textCursor();
  const int position = c.position();
  const QTextBlock line = c.block();
  const int lineEnd = line.position() + line.length() - 1;
  QTextCursor insert(document());
  insert.setPosition(lineEnd);
  if (!c.hasSelection()) {
    const QString copy = kNewline + line.text();
    insert.insertText(copy);
    // Same column in the copy: a cursor at 11 in the line "abc" that starts at 10 moves by 4 to
    // 15.
    c.setPosition(position + copy.size());
  } else {
    const QString copy = c.selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    // Whole lines (a selection that ends where a line starts, as selectLine
    // leaves it) are copied below themselves: at the end of the cursor's line
    // the copy would join that line and split the copied ones.
    const int end = c.selectionEnd();
    const int at = document()->findBlock(end).position() == end ? end : lineEnd;
    insert.setPosition(at);
    insert.insertText(copy);
    c.setPosition(at + copy.size());
    c.setPosition(at, QTextCursor::KeepAnchor);
  }
  setTextCursor(c);
}

namespace {

/// The selection of `c` as the commands with a selection see it.
struct Selection {
  int anchor, position, start, end;
  int lineStart;  // of the line that holds the start
  QString text;   // from lineStart to end, with line feeds
  // Whether the end lies strictly inside its line: for "abc\ndef" with 1 to 6 selected it is true,
  // with 4 or 7 as the end it is false.
  bool lastLineCut;
};

Selection selectionOf(const QTextCursor& c) {
  QTextDocument* doc = c.document();
  Selection s{c.anchor(), c.position(), c.selectionStart(), c.selectionEnd(), 0, {}, false};
  s.lineStart = doc->findBlock(s.start).position();
  QTextCursor range(doc);
  range.setPosition(s.lineStart);
  range.setPosition(s.end, QTextCursor::KeepAnchor);
  // Separators are exchanged one character for one, so an offset in `text` plus `lineStart` is a
  // document position.
  s.text = range.selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  const QTextBlock last = doc->findBlock(s.end);
  s.lastLineCut = s.end > last.position() && s.end < last.position() + last.length() - 1;
  return s;
}

/// The selection start moved by `first`, the change of its line, and never
/// before the start of that line.
int movedStart(const Selection& s, int first) { return std::max(s.lineStart, s.start + first); }

}  // namespace

void WSyntaxEditor::addIndent() {
  const QTextCursor c = textCursor();
  if (!c.hasSelection()) {
    QTextCursor insert(c.block());
    insert.insertText(QStringLiteral("\t"));
    return;
  }
  const Selection s = selectionOf(c);
  const QVector<TakenLine> lines = takenLines(s.text);
  QString text = s.text;
  // From the last line up, so that the offsets of the lines still to come stay valid.
  for (auto line = lines.crbegin(); line != lines.crend(); ++line)
    text.insert(line->offset, QLatin1Char('\t'));
  const int n = lines.size();
  // The start moves past one tab, the end past one for each line: "a\nb" selected from 0 to 3
  // becomes 1 to 5. The branch keeps the cursor at the end it was on.
  if (s.position < s.anchor)
    replaceRange(s.lineStart, s.end, text, s.anchor + n, s.position + 1);
  else
    replaceRange(s.lineStart, s.end, text, s.anchor + 1, s.position + n);
}

void WSyntaxEditor::unIndent() {
  const QTextCursor c = textCursor();
  if (!c.hasSelection()) {
    const QTextBlock line = c.block();
    const int n = indentToRemove(line.text());
    QTextCursor remove(line);
    for (int i = 0; i < n; ++i) remove.deleteChar();
    return;
  }
  const Selection s = selectionOf(c);
  const QVector<TakenLine> lines = takenLines(s.text);
  QString text = s.text;
  int removed = 0, first = 0;
  for (int i = lines.size() - 1; i >= 0; --i) {
    const int n = indentToRemove(lines[i].text);
    text.remove(lines[i].offset, n);
    removed += n;
    if (i == 0) first = n;
  }
  if (removed == 0) return;
  // The start may sit inside the removed indentation: with the line at 10, the start at 11 and 4
  // blanks gone, `movedStart` stops at 10 instead of 7.
  if (s.position < s.anchor)
    replaceRange(s.lineStart, s.end, text, s.anchor - removed, movedStart(s, -first));
  else
    replaceRange(s.lineStart, s.end, text, movedStart(s, -first), s.position - removed);
}

void WSyntaxEditor::comment() {
  const QString marker = mCommentMarker;
  const QTextCursor c = textCursor();
  if (!c.hasSelection()) {
    const QTextBlock block = c.block();
    const QString line = block.text();
    QTextCursor edit(block);
    const auto deleteAt = [&](int column, int count) {
      edit.setPosition(block.position() + column);
      for (int i = 0; i < count; ++i) edit.deleteChar();
    };
    // The marker counts as text, whatever characters it holds.
    const int blanks = leadingBlanks(line);
    const QString inserted = marker + QLatin1Char(' ');
    // An indented comment: with "#" as marker, "\t# x" loses the marker and one blank and becomes
    // "\tx".
    if (blanks > 0 && !marker.isEmpty() && line.mid(blanks).startsWith(marker)) {
      const int after = blanks + marker.size();
      const bool blankAfter = after < line.size() && line.at(after) == QLatin1Char(' ');
      deleteAt(blanks, marker.size() + (blankAfter ? 1 : 0));
    } else if (blanks > 0) {
      edit.setPosition(block.position() + blanks);
      edit.insertText(inserted);
    } else if (!line.isEmpty() && !marker.isEmpty() && line.at(0) == marker.at(0)) {
      deleteAt(0, line.size() > 1 && line.at(1) == QLatin1Char(' ') ? 2 : 1);
    } else {
      edit.insertText(inserted);
    }
    return;
  }

  const Selection s = selectionOf(c);
  const QVector<TakenLine> lines = takenLines(s.text);
  const QRegularExpression commentStart = mHighlighter->commentStartExpression();
  const QRegularExpression indent = mHighlighter->indentExpression();
  // A last line cut inside its leading blanks shows neither its marker nor
  // its indentation within the selection: it takes no part and stays as it is.
  const auto takesPart = [&](int i) {
    return !(i == lines.size() - 1 && s.lastLineCut && onlyBlanks(lines[i].text));
  };
  // Stays -1 when every line taking part is commented, which means removal. Otherwise it is the
  // smallest indentation among the uncommented lines, an empty line counting as 0, and lines
  // already commented get another marker too.
  int columnK = -1;
  for (int i = 0; i < lines.size(); ++i) {
    if (!takesPart(i) || commentStart.match(lines[i].text).hasMatch()) continue;
    const int width = indent.match(lines[i].text).capturedLength();
    columnK = columnK < 0 ? width : std::min(columnK, width);
  }
  // Only the last line can drop out, so two or more lines leave at least one to toggle.
  const bool anyTakesPart = lines.size() > 1 || takesPart(0);
  if (!anyTakesPart) return;

  QString text = s.text;
  int change = 0, first = 0;
  const QString inserted = marker + QLatin1Char(' ');
  for (int i = lines.size() - 1; i >= 0; --i) {
    if (!takesPart(i)) continue;
    const TakenLine& line = lines[i];
    int delta = 0;
    if (columnK >= 0) {
      const bool cut = i == lines.size() - 1 && s.lastLineCut;
      // The insertion column lies beyond the selection's end, outside the range that is written
      // back.
      if (cut && columnK > line.text.size()) continue;
      // "  a" and "    b" give column 2, hence "  # a" and "  #   b" with "#" as marker. A
      // commented line shorter than the column takes the marker at its end.
      text.insert(line.offset + std::min<int>(columnK, line.text.size()), inserted);
      delta = inserted.size();
    } else {
      // The expression ends on the marker: for "\t# x" the captured end is 2, the marker is at 1
      // and the blank after it goes too, a `delta` of -2.
      const int markerAt = commentStart.match(line.text).capturedEnd() - 1;
      const bool blankAfter =
          markerAt + 1 < line.text.size() && line.text.at(markerAt + 1) == QLatin1Char(' ');
      delta = -(blankAfter ? 2 : 1);
      text.remove(line.offset + markerAt, -delta);
    }
    change += delta;
    if (i == 0) first = delta;
  }
  if (change == 0) return;
  if (s.position < s.anchor)
    replaceRange(s.lineStart, s.end, text, s.anchor + change, movedStart(s, first));
  else
    replaceRange(s.lineStart, s.end, text, movedStart(s, first), s.position + change);
}

void WSyntaxEditor::keyPressEvent(QKeyEvent* e) {
  QTextCursor c = textCursor();
  const int key = e->key();
  if (key == Qt::Key_Tab) {
    if (c.hasSelection()) {
      const QTextBlock first = document()->findBlock(c.selectionStart());
      // True once the selection takes in the first line's break: for "abc" at 0, an end of 4
      // indents, while an end of 3 lets the tab replace the selected text.
      if (first.position() + first.length() - 1 < c.selectionEnd()) {
        addIndent();
        return;
      }
    }
    c.insertText(QStringLiteral("\t"));
    setTextCursor(c);
    return;
  }
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    // Only the white space left of the cursor is copied: Enter at column 2 of a line indented by 4
    // blanks gives a new line with 2.
    const QString before = c.block().text().left(c.positionInBlock());
    static const QRegularExpression leading(QStringLiteral("^\\s+"));
    c.insertText(kNewline + leading.match(before).captured());
    setTextCursor(c);
    return;
  }
  // An arrow without Shift collapses the selection to the edge it points at; Up and Down then go
  // on by one line from there. With Shift alone the base class extends the selection.
  if (e->modifiers() != Qt::ShiftModifier && c.hasSelection()) {
    if (key == Qt::Key_Left || key == Qt::Key_Up) {
      c.setPosition(c.selectionStart());
      if (key == Qt::Key_Up) c.movePosition(QTextCursor::Up);
      setTextCursor(c);
      return;
    }
    if (key == Qt::Key_Right || key == Qt::Key_Down) {
      c.setPosition(c.selectionEnd());
      if (key == Qt::Key_Down) c.movePosition(QTextCursor::Down);
      setTextCursor(c);
      return;
    }
  }
  QTextEdit::keyPressEvent(e);
}
