// The script editor's line commands and keys, its tab stop, current-line tint
// and modes. Texts in the command table mark the cursor with '|' and, when
// there is a selection, its anchor with '^'.
#include "editor/w_syntax_editor.hpp"

#include <QApplication>
#include <QFontMetricsF>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <functional>

#include "platform/dark_style.hpp"
#include "settings/c_settings.hpp"
#include "settings_fixture.hpp"

using Command = std::function<void(WSyntaxEditor&)>;
// Needed for a QVariant to hold a Command, which is how the data table stores its `command` column
// and `QFETCH` reads it back. It has to stand outside any namespace.
Q_DECLARE_METATYPE(Command)

namespace {

// A text with its marks taken out. Both positions count in the bare text, and equal ones mean that
// nothing is selected.
struct Marked {
  QString text;
  int anchor;
  int cursor;
};

// Turns marked text into bare text and positions; '|' must be present, '^' may be missing. Taking
// out one mark shifts the later one left by one. In "a^bc|d" the marks stand at 1 and 4, which
// gives "abcd" with anchor 1 and cursor 3.
Marked parse(QString marked) {
  const int cursorAt = marked.indexOf(QLatin1Char('|'));
  int anchorAt = marked.indexOf(QLatin1Char('^'));
  if (anchorAt >= 0 && anchorAt < cursorAt) {
    marked.remove(anchorAt, 1);
    marked.remove(cursorAt - 1, 1);
    return {marked, anchorAt, cursorAt - 1};
  }
  // Here the cursor mark comes first or is alone, so its own position needs no correction and only
  // the anchor drops by one: "a|bc^d" gives cursor 1 and anchor 3.
  marked.remove(cursorAt, 1);
  if (anchorAt < 0) return {marked, cursorAt, cursorAt};
  marked.remove(anchorAt - 1, 1);
  return {marked, anchorAt - 1, cursorAt};
}

// The inverse of `parse`, so results compare directly with the table's texts. The later mark goes
// in first, which keeps the earlier position valid: for anchor 1 and cursor 3, "abcd" becomes
// "abc|d", then "a^bc|d".
QString show(const WSyntaxEditor& editor) {
  QString text = editor.toPlainText();
  const QTextCursor c = editor.textCursor();
  if (c.anchor() == c.position()) return text.insert(c.position(), QLatin1Char('|'));
  if (c.anchor() > c.position())
    return text.insert(c.anchor(), QLatin1Char('^')).insert(c.position(), QLatin1Char('|'));
  return text.insert(c.position(), QLatin1Char('|')).insert(c.anchor(), QLatin1Char('^'));
}

void load(WSyntaxEditor& editor, const QString& marked) {
  const Marked m = parse(marked);
  editor.setPlainText(m.text);
  QTextCursor c(editor.document());
  // The first move sets anchor and cursor together, the second moves only the cursor. This order
  // keeps the direction of the selection, which backward rows depend on.
  c.setPosition(m.anchor);
  c.setPosition(m.cursor, QTextCursor::KeepAnchor);
  editor.setTextCursor(c);
}

// Wraps a key press as a Command so that keys and editor methods share one table. Key and
// modifiers are captured by copy, because the command runs long after this call has returned.
Command key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  return [=](WSyntaxEditor& e) { QTest::keyClick(&e, k, modifiers); };
}

/// The foreground the highlighter gave to `offset` of the first line.
QColor colourAt(const WSyntaxEditor& editor, int offset) {
  // A syntax highlighter puts its formats into the block's layout and not into the document's
  // character formats, so they are read from there. A range covers its start but not start +
  // length.
  for (const QTextLayout::FormatRange& range : editor.document()->firstBlock().layout()->formats())
    if (offset >= range.start && offset < range.start + range.length)
      return range.format.foreground().color();
  // No range covers the offset: the invalid colour returned differs from any real one.
  return {};
}

}  // namespace

class WSyntaxEditorTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs once before the other tests, and a failure here skips them all. The privacy check must
  // precede `clearStore`, which would otherwise empty a store in real use. The marker is checked
  // because the comment rows are written for "#".
  void initTestCase() {
    QVERIFY2(settings_fixture::storeIsPrivate(), settings_fixture::kPrivateStoreNeeded);
    settings_fixture::clearStore();
    emit gCSettings.do_apply();
    QCOMPARE(gCSettings.mComment, QString("#"));
  }

  void commands_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<Command>("command");
    QTest::addColumn<QString>("after");
    const Command selectLine = &WSyntaxEditor::selectLine;
    const Command duplicate = &WSyntaxEditor::duplicateSelection;
    const Command indent = &WSyntaxEditor::addIndent;
    const Command unindent = &WSyntaxEditor::unIndent;
    const Command comment = &WSyntaxEditor::comment;
    // Gives the literals the exact column types; a plain `const char*` would not match a QString
    // column.
    const auto row = [](const char* name, const char* before, const Command& command,
                        const char* after) {
      QTest::newRow(name) << QString(before) << command << QString(after);
    };

    // The selection runs to the start of the following line, position 4 here. The last line has no
    // break to take, so there it ends with the text.
    row("select line takes its break", "ab|c\ndef", selectLine, "^abc\n|def");
    row("select last line", "abc\nde|f", selectLine, "abc\n^def|");
    row("select lines of a selection", "a^bc\nd|ef\nghi", selectLine, "^abc\ndef\n|ghi");
    row("select within the last line", "abc\nd^e|f", selectLine, "abc\n^def|");

    // The cursor moves into the copy at the same column, here from position 2 to 6.
    row("duplicate line, same column", "ab|c\nx", duplicate, "abc\nab|c\nx");
    row("duplicate last line", "x\nab|c", duplicate, "x\nabc\nab|c");
    // "bc" is copied right behind itself and the copy ends up selected with the cursor at its
    // start, whichever way the original selection ran.
    row("duplicate selection", "a^bc|\nx", duplicate, "abc|bc^\nx");
    row("duplicate backward selection", "a|bc^\nx", duplicate, "abc|bc^\nx");
    // whole lines, as select line leaves them, are copied below themselves
    row("duplicate selected lines", "a^bc\n|x", duplicate, "abc\n|bc\n^x");
    row("duplicate selected whole line", "^abc\n|x", duplicate, "abc\n|abc\n^x");
    row("duplicate backward whole line", "|abc\n^x", duplicate, "abc\n|abc\n^x");

    // Anchor and cursor both shift with the inserted tabs. A line that the selection only touches
    // at its start, as "def" below, gets none.
    row("indent a line", "ab|c", indent, "\tab|c");
    row("indent two lines", "a^bc\nd|ef", indent, "\ta^bc\n\td|ef");
    row("indent two lines backwards", "a|bc\nd^ef", indent, "\ta|bc\n\td^ef");
    row("indent ends before a line start", "^abc\n|def", indent, "\t^abc\n|def");

    // One step removes up to four blanks, or fewer together with the tab that follows them. With
    // four blanks before a tab, the tab stays.
    row("unindent blanks and a tab", "  \tx|", unindent, "x|");
    row("unindent six blanks", "      x|", unindent, "  x|");
    row("unindent four blanks stop at a tab", "    \tx|", unindent, "\tx|");
    row("unindent nothing", "x|", unindent, "x|");
    row("unindent a selection", "^    a\n\tb|", unindent, "^a\nb|");
    row("unindent backwards", "|    a\n  b^", unindent, "|a\nb^");
    row("unindent nothing selected keeps", "^ab\nc|d", unindent, "^ab\nc|d");
    // The selection start stays on its line when it stood in removed blanks.
    row("unindent start inside blanks", "x\n  ^  a\n  b|", unindent, "x\n^a\nb|");

    row("comment a line", "ab|c", comment, "# ab|c");
    row("uncomment marker and blank", "# ab|c", comment, "ab|c");
    row("uncomment marker alone", "#ab|c", comment, "ab|c");
    row("comment an indented line", "    x|", comment, "    # x|");
    row("uncomment an indented line", "    # x|", comment, "    x|");
    row("uncomment indented, no blank", "    #x|", comment, "    x|");
    // All markers go to one column, the least indentation of the lines. With 4 and 2 blanks that
    // is column 2, so the first line keeps two of its blanks behind the marker.
    row("comment at the least indentation", "^    a\n  b|", comment, "  ^#   a\n  # b|");
    row("uncomment a selection", "^# a\n  #b|", comment, "^a\n  b|");
    // A single uncommented line makes the command comment all of them, so "# a" gets a second
    // marker. Uncommenting happens only when each selected line has one.
    row("comment mixed lines again", "^# a\nb|", comment, "# ^# a\n# b|");
    row("comment from mid line", "a^b\nc|d", comment, "# a^b\n# c|d");
    row("uncomment backwards", "#|a\n# b^", comment, "|a\nb^");
    // The selection start stays on its line when the marker before it went.
    row("uncomment start after marker", "x\n#^ a\n# b|", comment, "x\n^a\nb|");
    // The "#" line does not pull the column down to 0: it stays 4, from "a" and "b". That line
    // ends before column 4, so marker and blank are appended and "#" becomes "## ".
    row("short commented line takes marker at end", "^    a\n#\n    b|", comment,
        "  ^  # a\n## \n    # b|");
    // The line of two blanks counts towards the indentation and sets the column to 2, while "b",
    // touched only at its start, stays as it is.
    row("blank line before a line start", "^    a\n  \n|b", comment, "  ^#   a\n  # \n|b");
    // The selection ends at column 2 of the last line, before the marker column 4, so that line is
    // left alone.
    row("last line cut before column", "^    a\n  |  b", comment, "  ^  # a\n  |  b");
    row("last line cut before marker", "^# a\n  |# b", comment, "^a\n  |# b");
    row("last line cut short of column", "^    a\n#| b", comment, "  ^  # a\n#| b");

    row("Tab inside one line replaces", "a^bc|d", key(Qt::Key_Tab), "a\t|d");
    row("Tab across lines indents", "a^bc\nd|ef", key(Qt::Key_Tab), "\ta^bc\n\td|ef");
    row("Tab inserts", "ab|c", key(Qt::Key_Tab), "ab\t|c");
    row("Enter keeps indentation", "    ab|c", key(Qt::Key_Return), "    ab\n    |c");
    // Only the blanks left of the cursor are copied: two new ones plus the two already behind the
    // cursor keep "abc" at column 4.
    row("Enter inside the blanks", "  |  abc", key(Qt::Key_Return), "  \n  |  abc");
    row("Enter replaces a selection", "\t a^bc|d", key(Qt::Key_Enter, Qt::KeypadModifier),
        "\t a\n\t |d");
    row("Left to selection start", "a^bc|d", key(Qt::Key_Left), "a|bcd");
    row("Right to selection end", "a|bc^d", key(Qt::Key_Right), "abc|d");
    // The move starts from the selection's start at column 1. Starting from the cursor at column 3
    // would end behind "abc".
    row("Up from selection start", "abc\nd^ef|", key(Qt::Key_Up), "a|bc\ndef");
    row("Down from selection end", "a^bc|\ndef", key(Qt::Key_Down), "abc\ndef|");
    row("Shift+Left extends", "a^bc|d", key(Qt::Key_Left, Qt::ShiftModifier), "a^b|cd");
    row("Left without selection", "ab|c", key(Qt::Key_Left), "a|bc");
  }
  void commands() {
    QFETCH(QString, before);
    QFETCH(Command, command);
    QFETCH(QString, after);
    WSyntaxEditor editor;
    editor.show();
    load(editor, before);
    command(editor);
    QCOMPARE(show(editor), after);
  }

  void tabStopIsFourBlanksOfTheFont() {
    WSyntaxEditor editor;
    // Measures again on each call, so the second comparison uses the enlarged font.
    const auto fourBlanks = [&] {
      return 4 * QFontMetricsF(editor.font()).horizontalAdvance(QLatin1Char(' '));
    };
    QCOMPARE(editor.tabStopDistance(), fourBlanks());
    const qreal before = editor.tabStopDistance();
    gCSettings.setSyntaxEditorFont(editor.font().family(), 3 * editor.font().pointSize());
    emit gCSettings.do_apply();
    QCOMPARE(editor.font().pointSize(), gCSettings.mSyntaxEditorFont.pointSize());
    QCOMPARE(editor.tabStopDistance(), fourBlanks());
    QVERIFY(editor.tabStopDistance() > before);
  }

  void currentLineTint_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
  }
  void currentLineTint() {
    QFETCH(bool, dark);
    const QPalette original = QApplication::palette();
    // The palette has to be in place before the editor is constructed. It is put back at once, so
    // a failing check cannot leave the dark palette to later tests.
    if (dark) QApplication::setPalette(DarkStyle::darkPalette());
    WSyntaxEditor editor;
    QApplication::setPalette(original);
    const QVariantMap colours =
        dark ? gCSettings.highlightColorDark() : gCSettings.highlightColor();
    QCOMPARE(editor.palette().brush(QPalette::Highlight).color(),
             colours.value("selected").value<QColor>());
    // An empty brush gives selected text no colour of its own, so the highlighter's colours can
    // stay visible.
    QCOMPARE(editor.palette().brush(QPalette::HighlightedText).style(), Qt::NoBrush);

    load(editor, "abc\nd|ef");
    QCOMPARE(editor.extraSelections().size(), 1);
    const QTextEdit::ExtraSelection tint = editor.extraSelections().first();
    QCOMPARE(tint.format.background().color(), colours.value("lineHi").value<QColor>());
    QVERIFY(tint.format.property(QTextFormat::FullWidthSelection).toBool());
    // Full width comes from the format property, so the tint's cursor only marks the line. Blocks
    // count from 0, which makes the second line number 1.
    QVERIFY(!tint.cursor.hasSelection());
    QCOMPARE(tint.cursor.blockNumber(), 1);

    load(editor, "a^bc\nd|ef");
    QVERIFY(editor.extraSelections().isEmpty());

    load(editor, "abc\nd|ef");
    // In a read-only editor the tint no longer follows the cursor: it stays on block 1 although
    // the cursor goes to the first line. A selection still removes it.
    editor.setReadOnly(true);
    load(editor, "a|bc\ndef");
    QCOMPARE(editor.extraSelections().size(), 1);
    QCOMPARE(editor.extraSelections().first().cursor.blockNumber(), 1);
    load(editor, "a^bc|\ndef");
    QVERIFY(editor.extraSelections().isEmpty());
  }

  void setModeSwitchesMarkerAndRules() {
    WSyntaxEditor editor;
    const QColor commentColour = gCSettings.highlightColor().value("comment").value<QColor>();
    // "y" stands at offset 4 behind "!", and "z" at 8 behind "#", so the two offsets tell which
    // marker starts a comment.
    editor.setPlainText("x ! y # z");
    QCOMPARE(editor.mode(), 0);
    QVERIFY(colourAt(editor, 4) != commentColour);
    QCOMPARE(colourAt(editor, 8), commentColour);

    editor.setMode(1);
    QCOMPARE(editor.mode(), 1);
    // The text has not changed since the first check, so `setMode` itself must have the line
    // highlighted again.
    QCOMPARE(colourAt(editor, 4), commentColour);
    load(editor, "a|b");
    editor.comment();
    QCOMPARE(editor.toPlainText(), QString("! ab"));
    editor.comment();
    QCOMPARE(editor.toPlainText(), QString("ab"));

    editor.setMode(0);
    editor.comment();
    QCOMPARE(editor.toPlainText(), QString("# ab"));
  }
};

QTEST_MAIN(WSyntaxEditorTest)
#include "w_syntax_editor_test.moc"
