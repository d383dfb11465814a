/*
 * Puts text through OutputHighlighter and turns the resulting formats into a string with one
 * letter per character, so that a whole line of highlighting compares as plain text. The legend
 * gives each format its letter, and a dot stands for a character without a format. Short rows pin
 * down the limits of each rule in both palettes, one test takes a word list away and brings it
 * back, and the last one checks the report of an engine run line by line.
 */
#include "editor/output_highlighter.hpp"

#include <QFile>
#include <QtTest>

#include "highlight_fixture.hpp"
#include "settings/c_settings.hpp"
#include "settings_fixture.hpp"
#include "support/example_report.hpp"

using namespace highlight_fixture;
using namespace settings_fixture;

namespace {

// h heading, b block name, w "WARNING:", n "NOTE:", e "ERROR:", r ruler,
// v variable name; the colours of the built-in maps.
Legend outputLegend(bool dark) {
  // A format is known by its colour and two flags together, so a change to a built-in colour map
  // has to be repeated here.
  if (dark)
    return {{formatKey(QColor("#a6e22e"), true, false), 'h'},
            {formatKey(QColor("#3da17e"), false, true), 'b'},
            {formatKey(QColor("#ffc400"), true, false), 'w'},
            {formatKey(QColor("#75715e"), true, false), 'n'},
            {formatKey(QColor("#f9355a"), true, false), 'e'},
            {formatKey(QColor("#808080"), false, false), 'r'},
            {formatKey(QColor("#ae81ff"), false, false), 'v'}};
  // In the light map notes and rulers share the grey #808080, and only the first flag tells 'n'
  // from 'r'.
  return {{formatKey(QColor("#0000ff"), true, false), 'h'},
          {formatKey(QColor("#77a8f7"), false, true), 'b'},
          {formatKey(QColor("#cccc00"), true, false), 'w'},
          {formatKey(QColor("#808080"), true, false), 'n'},
          {formatKey(QColor("#800000"), true, false), 'e'},
          {formatKey(QColor("#808080"), false, false), 'r'},
          {formatKey(QColor("#800080"), false, false), 'v'}};
}

QString paintText(const QString& text, bool dark) {
  ShownDocument document;
  // The document is the highlighter's parent and deletes it, so there is no delete here.
  auto* highlighter = new OutputHighlighter(&document);
  // The colours are chosen before the text goes in, so the first highlighting already uses them.
  if (dark) highlighter->setDarkColors();
  document.setPlainText(text);
  return paint(document, outputLegend(dark));
}

// The engine's section headings, as it prints them.
const QStringList kHeadings{"ALGORITHMIC OPTIONS SPECIFIED",
                            "DATA INFORMATION",
                            "MODEL INFORMATION",
                            "ITERATION HISTORY",
                            "BURN-IN POTENTIAL SCALE REDUCTION (PSR) OUTPUT",
                            "METROPOLIS-HASTINGS ACCEPTANCE RATES",
                            "ANALYSIS MODEL ESTIMATES",
                            "OUTCOME MODEL ESTIMATES",
                            "WARNING MESSAGES",
                            "MODEL FIT",
                            "CORRELATIONS AMONG RESIDUALS",
                            "COVARIATE MODEL ESTIMATES",
                            "PREDICTOR MODEL ESTIMATES",
                            "PARAMETER LABELS",
                            "VARIABLES IN IMPUTATION MODEL",
                            "GENERATED PARAMETERS",
                            "SIMULATED DATA SUMMARIES",
                            "VARIABLE ORDER IN SIMULATED DATA"};

}  // namespace

// The store is emptied and applied once at the start, so the colours are the built-in ones that
// outputLegend() lists.
class OutputHighlighterTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY2(storeIsPrivate(), kPrivateStoreNeeded);
    clearStore();
    gCSettings.apply();
  }

  void highlights_data() {
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("painted");
    const auto row = [](const char* name, bool dark, const QString& text, const QString& painted) {
      QTest::newRow(name) << dark << text << painted;
    };
    // Takes the length from the text, for a heading too long to count by hand.
    const auto whole = [](const QString& text, char letter) { return run(text.size(), letter); };
    const QString psr = "BURN-IN POTENTIAL SCALE REDUCTION (PSR) OUTPUT:";
    row("heading", false, "DATA INFORMATION:", run(17, 'h'));
    row("heading, dark", true, "DATA INFORMATION:", run(17, 'h'));
    // A heading needs its colon and its capitals, as this row and the next show.
    row("heading without colon", false, "DATA INFORMATION", run(16, '.'));
    row("heading in lower case", false, "data information:", run(17, '.'));
    row("heading with parentheses", false, psr, whole(psr, 'h'));
    // "MODEL FIT:" is 10 characters, and the blank and the x after it stay plain.
    row("heading before text", false, "MODEL FIT: x", run(10, 'h') + "..");
    // The warning rule wants "WARNING:" with the colon right after the word, so this line is a
    // heading throughout.
    row("warning heading", false, "WARNING MESSAGES:", run(17, 'h'));
    row("heading not listed", false, "VARIABLE ORDER IN IMPUTED DATA:", run(31, '.'));
    // Of the 16 characters the first blank stays plain and the other 15 are painted, the second
    // blank included.
    row("block name", false, "  Level-1 block:", '.' + run(15, 'b'));
    // The match runs on to the last "block:" of the line: one plain blank, 18 painted characters,
    // then " c" plain.
    row("last block: of the line", false, "  a block: b block: c", '.' + run(18, 'b') + "..");
    // Something must stand between the leading blank and "block:", so neither this row nor the
    // next is painted.
    row("block: alone", false, "block:", "......");
    row("blank then block:", false, " block:", ".......");
    row("error after text", false, "debug ERROR: bad", "......eeeeee....");
    row("warning", true, "WARNING: x", "wwwwwwww..");
    row("note, light", false, "NOTE: x", "nnnnn..");
    row("note, dark", true, "  NOTE: Split", "..nnnnn......");
    // Ten hyphens are still text and eleven are a ruler, which fixes the lower limit of the rule.
    row("ten hyphens", false, run(10, '-'), run(10, '.'));
    row("eleven hyphens", false, run(11, '-'), run(11, 'r'));
    row("ruler of 67", true, run(67, '-'), run(67, 'r'));
    row("ruler of 75", false, run(75, '-'), run(75, 'r'));
    // The label's 17 characters stay plain, while the two blanks before "math" take the variable
    // format too, 6 characters in all.
    row("outcome variable", false, "Outcome Variable:  math", run(17, '.') + run(6, 'v'));
    row("label alone", false, "Outcome Variable:", run(17, '.'));
    row("dependent variable", true, "Dependent Variable: y", run(19, '.') + "vv");
    row("latent variable", false, "Latent Variable: f", run(16, '.') + "vv");
    row("covariance matrix", false, "Covariance Matrix: y1 y2", run(18, '.') + run(6, 'v'));
  }
  void highlights() {
    QFETCH(bool, dark);
    QFETCH(QString, text);
    QFETCH(QString, painted);
    QCOMPARE(paintText(text, dark), painted);
  }

  // A list that cannot be read leaves out its rules alone, and each rebuild
  // reads the lists again.
  void missingList() {
    // One line for each kind of rule, so the loss of one list shows in its own line and nowhere
    // else.
    const QString text = run(11, '-') + "\nDATA INFORMATION:\nOutcome Variable:  y\nNOTE: x";
    ShownDocument document;
    auto* highlighter = new OutputHighlighter(&document);
    document.setPlainText(text);
    QCOMPARE(paint(document, outputLegend(false)),
             run(11, 'r') + '\n' + run(17, 'h') + '\n' + run(17, '.') + "vvv\nnnnnn..");

    // Unregisters the compiled-in resource with the ruler list. Qt's resource macros do not work
    // inside a namespace, so the class must stay outside the one above.
    Q_CLEANUP_RESOURCE(output_rulers);
    // Noted now and verified after the resource is back, because a failing check here would return
    // and leave the list missing for later tests.
    const bool gone = !QFile::exists(":/strings/sVeltoOutputHeading");
    highlighter->setLightColors();
    // New colours rebuild the rules, but the text is already in the document and has to be painted
    // again.
    highlighter->rehighlight();
    const QString painted = paint(document, outputLegend(false));
    Q_INIT_RESOURCE(output_rulers);
    QVERIFY(gone);
    // Only the 11 hyphens lose their format. Heading, variable and note look as before.
    QCOMPARE(painted, run(11, '.') + '\n' + run(17, 'h') + '\n' + run(17, '.') + "vvv\nnnnnn..");
    QVERIFY(QFile::exists(":/strings/sVeltoOutputHeading"));
  }

  // The report of an engine run takes the formats where the engine prints
  // headings, rulers, outcome names and message prefixes.
  void engineReport() {
    QString fault;
    const QString text = testing_support::exampleReport(fault);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));

    ShownDocument document;
    new OutputHighlighter(&document);
    document.setPlainText(text);
    const QStringList lines = text.split('\n');
    const QStringList painted = paint(document, outputLegend(false)).split('\n');
    // Guards the lookup of painted[i] below, which walks both lists by one index.
    QCOMPARE(painted.size(), lines.size());

    int headings = 0, rulers = 0, outcomes = 0, prefixes = 0;
    for (int i = 0; i < lines.size(); ++i) {
      const QString& line = lines[i];
      // Starts as the actual painting and is overwritten only where a format is due, so characters
      // that no branch marks are not checked.
      QString expected = painted[i];
      const auto mark = [&expected](qsizetype from, qsizetype count, char letter) {
        expected.replace(from, count, run(int(count), letter));
      };
      // The listed headings have no colon, so it is cut off before the lookup.
      if (line.endsWith(':') && kHeadings.contains(line.chopped(1))) {
        mark(0, line.size(), 'h');
        ++headings;
      } else if (line == run(75, '-')) {
        mark(0, line.size(), 'r');
        ++rulers;
      } else if (line.startsWith("Outcome Variable:")) {
        // Replaces the whole line, so the label must be plain and everything after its 17
        // characters a variable.
        expected = run(17, '.') + run(int(line.size()) - 17, 'v');
        ++outcomes;
      } else {
        for (const QString prefix : {"WARNING:", "NOTE:"}) {
          const qsizetype at = line.indexOf(prefix);
          // Only the first place of each prefix in a line is marked and counted.
          if (at < 0) continue;
          mark(at, prefix.size(), prefix == "NOTE:" ? 'n' : 'w');
          ++prefixes;
        }
        // This heading is not in the highlighter's list, so it has to stay plain to its end.
        if (line == "VARIABLE ORDER IN IMPUTED DATA:") expected = run(31, '.');
      }
      QCOMPARE(painted[i], expected);
    }
    // The counts keep the loop from passing on a report that has none of these lines.
    QVERIFY2(headings >= 6, qPrintable(QString::number(headings)));
    QCOMPARE(rulers, 2);
    QCOMPARE(outcomes, 1);
    QVERIFY(prefixes >= 1);
  }
};

QTEST_MAIN(OutputHighlighterTest)
#include "output_highlighter_test.moc"
