/*
 * Checks how SyntaxHighlighter paints script text and whether its patterns find the same spans as
 * GNU grep. The painting tests put the global settings into a known state, build a highlighter on
 * a document, and read the formats back as one letter for each character, so that an expected
 * result lines up with its text. Changed settings reach a highlighter through gCSettings.apply(),
 * so a test writes to gMSettings first and applies afterwards. The span test needs no highlighter:
 * it runs each pattern over a fixed list of lines, once in Qt and once in a grep process, and
 * compares the positions.
 */
#include "editor/script_highlighter.hpp"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>

#include "editor/script_patterns.hpp"
#include "highlight_fixture.hpp"
#include "settings/c_settings.hpp"
#include "settings/m_settings.hpp"
#include "settings_fixture.hpp"
#include "support/hang_limit.hpp"

using namespace highlight_fixture;
using namespace settings_fixture;

namespace {

// n number, o operator, q quotation, c command word, k keyword, m comment,
// e engine line; the colours of the built-in maps.
Legend scriptLegend(bool dark) {
  // Both maps use the same letters, so a row's expected string does not depend on the colours: "#!
  // velto" is eight times e in light and in dark. A changed built-in colour has to be changed here
  // too.
  if (dark)
    return {{formatKey(QColor("#ae81ff"), false, false), 'n'},
            {formatKey(QColor("#f92672"), false, false), 'o'},
            {formatKey(QColor("#e6db74"), false, false), 'q'},
            {formatKey(QColor("#3da17e"), false, true), 'c'},
            {formatKey(QColor("#a6e22e"), true, false), 'k'},
            {formatKey(QColor("#75715e"), false, false), 'm'},
            {formatKey(QColor(128, 128, 128), true, true), 'e'}};
  // The light map has no operator colour.
  return {{formatKey(QColor("#800080"), false, false), 'n'},
          {formatKey(QColor(), false, false), 'o'},
          {formatKey(QColor("#008000"), false, false), 'q'},
          {formatKey(QColor("#77a8f7"), false, true), 'c'},
          {formatKey(QColor("#0000ff"), true, false), 'k'},
          {formatKey(QColor("#808080"), false, false), 'm'},
          {formatKey(QColor(128, 128, 0), true, true), 'e'}};
}

// Settings as a user leaves them; an empty marker cannot be stored (a blank
// one reads as "#"), so it is set on the cached member.
void configure(const QString& setup) {
  // The order matters: the store is emptied, the one setting is written, and apply() carries it
  // into gCSettings. The marker is cleared last, since apply() would fill it again. "default"
  // matches none of the cases and leaves the built-in values.
  clearStore();
  if (setup == "minimal") gMSettings.setAdvanceHighlight(false);
  if (setup == "case sensitive") gMSettings.setCaseSensitive(true);
  // Drops the seven characters of "marker ", so "marker %" sets "%". The setup "no marker" does
  // not begin that way and is handled below.
  if (setup.startsWith("marker ")) gMSettings.setComment(setup.mid(7));
  gCSettings.apply();
  if (setup == "no marker") gCSettings.mComment.clear();
}

// Spans as "line:start+length", empty matches left out as grep leaves them.
QStringList qtSpans(const QRegularExpression& pattern, const QStringList& lines) {
  QStringList spans;
  for (int i = 0; i < lines.size(); ++i) {
    // Each line is matched by itself, as grep does, so ^ and $ mean the ends of that line in both.
    QRegularExpressionMatchIterator matches = pattern.globalMatch(lines[i]);
    while (matches.hasNext()) {
      const QRegularExpressionMatch match = matches.next();
      if (match.capturedLength() > 0)
        spans << QString("%1:%2+%3").arg(i).arg(match.capturedStart()).arg(match.capturedLength());
    }
  }
  return spans;
}

// The same through GNU grep's PCRE2 matcher; the lines are ASCII, so bytes
// are characters.
QStringList grepSpans(const QString& pattern, bool caseless, const QStringList& lines) {
  QTemporaryDir folder;
  const QString path = folder.filePath("lines.txt");
  if (!writeFile(path, (lines.join('\n') + '\n').toLatin1())) return {"not written"};
  // Where each line begins in the file, counting one newline a line: "DATA: x" has 7 characters,
  // so the second line starts at 8.
  QList<int> starts;
  int offset = 0;
  for (const QString& line : lines) {
    starts << offset;
    offset += int(line.size()) + 1;
  }
  QProcess grep;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // The C locale makes grep match single bytes, in keeping with the Latin-1 file and the offsets
  // counted above.
  environment.insert("LC_ALL", "C");
  grep.setProcessEnvironment(environment);
  // -o with -b prints each match on its own line as offset, colon and matched text.
  QStringList arguments{"-P", "-o", "-b"};
  if (caseless) arguments << "-i";
  grep.start("grep", arguments << "-e" << pattern << path);
  // grep exits with 1 when nothing matches, which is a valid result here; only higher codes are
  // errors.
  if (!grep.waitForFinished(testing_support::kHangMs) ||
      grep.exitStatus() != QProcess::NormalExit || grep.exitCode() > 1)
    return {"grep failed: " + QString::fromLocal8Bit(grep.readAllStandardError())};
  QStringList spans;
  for (const QByteArray& out : grep.readAllStandardOutput().split('\n')) {
    // The first colon ends the offset; later ones belong to the match. "0:DATA:" has its colon at
    // 1 and 7 characters in all, so the length is 7 - 1 - 1 = 5 and the span "0:0+5".
    const int colon = int(out.indexOf(':'));
    if (colon < 0) continue;
    const int at = out.left(colon).toInt();
    int line = int(starts.size()) - 1;
    while (starts[line] > at) --line;
    spans << QString("%1:%2+%3").arg(line).arg(at - starts[line]).arg(out.size() - colon - 1);
  }
  return spans;
}

// The command-word pattern as first written; it backtracks without bound on
// long failing lines.
constexpr const char* kCommandWordAsWritten = R"re((\w+|\w+.\w+)+(?:(?!\n)\s+)?:(\s|$))re";

}  // namespace

class ScriptHighlighterTest : public QObject {
  Q_OBJECT

 private slots:
  // configure() empties the settings store, so nothing may run on a store that is not private.
  void initTestCase() { QVERIFY2(storeIsPrivate(), kPrivateStoreNeeded); }

  void highlights_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("painted");
    // In `painted` a dot is a character without a format. "DATA: x" gives "kkkkkc." because the
    // command word also takes the blank after the colon, and that blank is all that the keyword
    // leaves of it.
    const auto row = [](const char* name, const char* setup, int mode, bool dark,
                        const QString& text, const QString& painted) {
      QTest::newRow(name) << QString(setup) << mode << dark << text << painted;
    };
    // Command words and keywords: the keyword wins over the command word.
    row("keyword then blank", "default", 0, false, "DATA: x", "kkkkkc.");
    row("keyword in lower case", "default", 0, false, "data: x", "kkkkkc.");
    row("lower case, case-sensitive", "case sensitive", 0, false, "data: x", "cccccc.");
    row("upper case, case-sensitive", "case sensitive", 0, false, "DATA: x", "kkkkkc.");
    // A keyword counts only at the start of a line or after white space, so the DATA: inside
    // MYDATA: stays part of a command word.
    row("letters before the keyword", "default", 0, false, "MYDATA: x", "cccccccc.");
    row("blank before the colon", "default", 0, false, "DATA : x", "ccccccc.");
    row("indented keyword", "default", 0, false, "  MODEL: y ~ x;", "..kkkkkkc..o...");
    // From "a" the pattern gets as far as "a.b" and then meets a second dot, which cannot begin a
    // word. The match therefore starts at "b" and takes "b.cd: ", six characters.
    row("joined words start late", "default", 0, false, "a.b.cd: x", "..cccccc.");
    // Any one character may join two words, here the blank; in the next row it is a colon.
    row("two words", "default", 0, false, "DATA IMPUTATION: x", run(17, 'c') + '.');
    row("colon inside the word", "default", 0, false, "ab:cd: x", "ccccccc.");
    // The words before "!:" exhaust the match limit of the pattern as written,
    // which then finds nothing on the line.
    row("long word before !:", "default", 0, false, run(30, 'a') + "!: NAME: x",
        run(30, '.') + "o.." + "cccccc.");
    // Numbers and operators.
    row("numbers and operators", "default", 0, false, "x = -2.5 + .5", "..o.onnn.o.nn");
    // The number takes its sign along, as in "-2.5". In the row above the operator rule paints
    // that minus over; the minimal setup has no such rule.
    row("numbers, minimal", "minimal", 0, false, "x = -2.5 + .5", "....nnnn...nn");
    // A number must start the line or follow one of a set of characters, and "=" is not among
    // them.
    row("no number after =", "default", 0, false, "a=4", ".o.");
    row("no number after a letter", "default", 0, false, "y1 ~ x2", "...o...");
    // Only what stands before a number is tested, so the digits are painted even with letters
    // right behind them.
    row("letters after digits", "default", 0, false, "12ab", "nn..");
    row("numbers after operators", "default", 0, false, "(3)*2^4", ".n.onon");
    row("operators, full", "default", 0, false, "y ~ x1 + x2", "..o....o...");
    row("operators, minimal", "minimal", 0, false, "y ~ x1 + x2", run(11, '.'));
    row("arrows and words", "default", 0, true, "a<->b and c", ".ooo..ooo..");
    // Quotations and comments.
    row("two quoted words", "default", 0, false, "\"a\" or \"b\" x", run(10, 'q') + "..");
    // A quotation needs both quotes on the line. It reaches from the first to the last, which is
    // why the "or" between two quoted words in the row above is painted as well.
    row("one double quote", "default", 0, false, "x \"a", "....");
    row("quotation over two lines", "default", 0, false, "a \"b\nc\" d", "....\n....");
    // The comment wins over the quotation: from the "#" on everything is m, the closing quote
    // included.
    row("comment inside quotes", "default", 0, false, "x \"#\" y", "..qmmmm");
    row("engine line", "default", 0, false, "#! velto", run(8, 'e'));
    row("engine line, dark", "default", 0, true, "#! velto", run(8, 'e'));
    row("engine line after text", "default", 0, false, "x = 1 #! y", "..o.n.eeee");
    row("dark colours", "default", 0, true, "DATA: x = 1", "kkkkkc..o.n");
    row("comment, dark", "default", 0, true, "\"q\" # c", "qqq.mmm");
    // Mplus input.
    row("Mplus comment", "default", 1, false, "a != b", "..mmmm");
    // Mode 1 has keywords of its own and no command words, so SEED: stays plain and only the
    // number is painted.
    row("engine keyword in Mplus", "default", 1, false, "SEED: 5", "......n");
    row("Mplus keyword of two words", "default", 1, false, "DATA IMPUTATION: x",
        run(16, 'k') + "..");
    row("Mplus, hash is no comment", "default", 1, false, "# x ! y", "....mmm");
    row("Mplus engine line", "default", 1, false, "#! x", "eeee");
    // A mode of neither kind.
    row("other mode", "default", 2, false, "DATA: 5 # c", "......n....");
    // Mode 2 paints no keywords, command words or comments, but keeps numbers, operators and the
    // engine line.
    row("other mode, engine line", "default", 2, false, "#! x", "eeee");
    row("other mode, no comment", "default", 2, true, "a != b", "..oo..");
    // The configured marker.
    row("marker %", "marker %", 0, false, "x # y %! z", "......eeee");
    row("marker % comment", "marker %", 0, false, "x % y", "..mmm");
    // A lone "(" is not a valid expression, so neither the comment nor the engine line is painted,
    // while numbers and operators still are.
    row("marker that is no pattern", "marker (", 0, false, "a = (1 #! x", "..o..n..o..");
    // With nothing in front, the comment pattern is just "up to the line end" and matches from
    // column 0. The engine line then begins at a bare "!", as the next row shows.
    row("empty marker", "no marker", 0, false, "x = 1", "mmmmm");
    row("empty marker, engine line", "no marker", 0, false, "a ! b", "mmeee");
  }
  void highlights() {
    QFETCH(QString, setup);
    QFETCH(int, mode);
    QFETCH(bool, dark);
    QFETCH(QString, text);
    QFETCH(QString, painted);
    configure(setup);
    ShownDocument document;
    auto* highlighter = new SyntaxHighlighter(&document);
    if (dark) highlighter->setDarkColors();
    // The marker was cleared after the last apply(), so the rules are rebuilt here by hand.
    if (setup == "no marker") highlighter->setupHighlighter();
    // Rows of mode 0 skip the call, so the comparison below also checks that a new highlighter
    // starts in mode 0.
    if (mode != 0) highlighter->setMode(mode);
    QCOMPARE(highlighter->mode(), mode);
    document.setPlainText(text);
    QCOMPARE(paint(document, scriptLegend(dark)), painted);
  }

  // Applied settings rebuild the rules and re-highlight what is shown.
  void appliedSettingsRehighlight() {
    configure("default");
    ShownDocument document;
    auto* highlighter = new SyntaxHighlighter(&document);
    document.setPlainText("y ~ x");
    QCOMPARE(paint(document, scriptLegend(false)), QString("..o.."));
    gMSettings.setAdvanceHighlight(false);
    gCSettings.apply();
    // The text was not set again, so the "~" can only have lost its format because apply()
    // highlighted the document anew.
    QCOMPARE(paint(document, scriptLegend(false)), QString("....."));
    highlighter->setDarkColors();  // takes effect at the next highlighting
    QCOMPARE(paint(document, scriptLegend(false)), QString("....."));
    highlighter->setMode(2);
    gMSettings.setAdvanceHighlight(true);
    gCSettings.apply();
    // One apply() brings in everything changed since the last: operators are back and come in the
    // dark colour, so the dark legend is used.
    QCOMPARE(paint(document, scriptLegend(true)), QString("..o.."));
  }

  // The comment toggle's expressions: "#" in mode 0 whatever the marker.
  void commentStart_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("hashStarts");
    QTest::addColumn<bool>("bangStarts");
    QTest::newRow("engine script") << 0 << true << false;
    QTest::newRow("Mplus input") << 1 << false << true;
    // Outside mode 0 the toggle looks for "!", even in modes whose highlighting paints no "!"
    // comment.
    QTest::newRow("other mode") << 7 << false << true;
  }
  void commentStart() {
    QFETCH(int, mode);
    QFETCH(bool, hashStarts);
    QFETCH(bool, bangStarts);
    configure("marker %");
    ShownDocument document;
    auto* highlighter = new SyntaxHighlighter(&document);
    highlighter->setMode(mode);
    QCOMPARE(highlighter->commentStartExpression().match(" \t#x").hasMatch(), hashStarts);
    QCOMPARE(highlighter->commentStartExpression().match("\t !x").hasMatch(), bangStarts);
    // Only blanks and tabs may stand before the marker; a comment behind other text does not count
    // as a start.
    QCOMPARE(highlighter->commentStartExpression().match("x #").hasMatch(), false);
    QCOMPARE(highlighter->indentExpression().match(" \t x").capturedLength(), 3);
  }

  // Qt's matcher agrees with GNU grep's on the patterns as written, and the
  // reworked command-word pattern gives the same spans as the pattern as
  // written wherever the latter finishes.
  void spansAgreeWithGrep_data() {
    // `asWritten` goes to grep and `used` to Qt, so each row compares matcher and pattern
    // together.
    QTest::addColumn<QString>("asWritten");
    QTest::addColumn<QString>("used");
    QTest::addColumn<bool>("caseless");
    QTest::newRow("number")
        << R"re((?<=[\:\@\s\+\(\$\%\,\-\+\*\/\^]|^)(\-{0,1}\d+(\.{0,1}\d+){0,1}|(\.{0,1}\d+)))re"
        << script_patterns::kNumber << false;
    QTest::newRow("operator") << R"re((<->|->|<-|[&\+\-\*\/\^\~\=\<\>\!]|(\band\b)|(\bor\b)|:=))re"
                              << script_patterns::kOperator << false;
    QTest::newRow("quotation") << R"re(".*")re" << script_patterns::kQuotation << false;
    // The same pattern on both sides shows that the two matchers agree on it; a difference in the
    // next row must then come from the rework.
    QTest::newRow("command word, as written")
        << kCommandWordAsWritten << kCommandWordAsWritten << false;
    QTest::newRow("command word, reworked")
        << kCommandWordAsWritten << script_patterns::kCommandWord << false;
    QTest::newRow("keyword") << R"re((?<=\s|^)DATA:)re"
                             << QString(script_patterns::kKeywordStart) + "DATA:" << true;
    QTest::newRow("comment") << R"re(#[^\n]*)re" << QString('#') + script_patterns::kToLineEnd
                             << false;
    QTest::newRow("engine line") << R"re(#![^\n]*)re"
                                 << QString("#!") + script_patterns::kToLineEnd << false;
  }
  void spansAgreeWithGrep() {
    QFETCH(QString, asWritten);
    QFETCH(QString, used);
    QFETCH(bool, caseless);
    // Keep these lines short and in ASCII: a long failing line could run the command-word pattern
    // as written into grep's match limit, and the offsets count one byte a character.
    const QStringList lines{
        "DATA: x", "data: x Data:", "MYDATA: x", "DATA : x", "  MODEL: y ~ x;", "a.b.cd: x",
        "a b c: ", "a:b: ", "ab:cd: x", "x: y: z:", "_: ", "a:\tb", "w1.w2 : v", "DATA IMPUTATION: x",
        "SAVE: stacked = imps.dat;", "a: b: c d: e", "aaaaaaaaaaaa.b: x", "a.b:c d: ", "ab  : ",
        " ::: ", "", "x = -2.5 + .5", "a=4", "y1 ~ x2", "12ab", "(3)*2^4",
        "1-2 -3 $4 %5 ,6 @7 :8 /9 +1 ^2 *3", "1.2.3 .5.5 -.5 5.", "a<->b<-c->d", "a and b or c andor",
        "x:=1 != <= >=", "\"a\" or \"b\" x", "x \"a", "x \"#\" y", "#! velto", "x = 1 #! y # z",
        "a != b", "\t#x"};
    const QStringList expected = grepSpans(asWritten, caseless, lines);
    QVERIFY2(expected.isEmpty() || !expected.first().startsWith("grep failed"),
             qPrintable(expected.value(0)));
    // Without this, a pattern that finds nothing anywhere would pass as agreement between two
    // empty lists.
    QVERIFY(!expected.isEmpty());
    const QRegularExpression pattern(used, caseless ? QRegularExpression::CaseInsensitiveOption
                                                    : QRegularExpression::NoPatternOption);
    QVERIFY(pattern.isValid());
    // Both lists run by line and then by column, so they can be compared as they are, without
    // sorting.
    QCOMPARE(qtSpans(pattern, lines), expected);
  }
};

// Text documents and their fonts need a GUI application, not just a core one.
QTEST_MAIN(ScriptHighlighterTest)
#include "script_highlighter_test.moc"
