/*
 * Checks what gMSettings returns when its store is empty, when chosen keys hold chosen values, and
 * for its lists, colour maps and command texts. The table-driven tests wrap an accessor as a
 * Getter and pair it with an expected QVariant, so one short body can compare results of different
 * types. Qt Test runs init before each data row and cleanup after it, so a row starts from a
 * cleared store and a ProgramFolder built with false, which readRules then replaces to suit the
 * row. The store is shared state that the tests wipe freely, which is why initTestCase insists on
 * a private one.
 */
#include "settings/m_settings.hpp"

#include <QColor>
#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>
#include <QtTest>
#include <functional>
#include <memory>
#include <velto_version.hpp>

#include "settings_fixture.hpp"

using Getter = std::function<QVariant()>;
// Lets Getter travel through addColumn, newRow and QFETCH, which pass values by meta-type. It has
// to stand at global scope, ahead of the first use as a column.
Q_DECLARE_METATYPE(Getter)

using namespace settings_fixture;

namespace {

// Turns a callable into a Getter that does its work when called. The delay matters: data functions
// run before init, so reading the setting there would see whatever the previous test left in the
// store.
template <class F>
Getter get(F f) {
  return [f] { return QVariant::fromValue(f()); };
}

// The desktop path differs between machines, so the expected value is asked from Qt instead of
// being written out.
QString desktop() { return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation); }

}  // namespace

class MSettingsTest : public QObject {
  Q_OBJECT

 private slots:
  // init clears the store, so this check must come first. When initTestCase fails, Qt Test runs
  // none of the test functions.
  void initTestCase() { QVERIFY2(storeIsPrivate(), kPrivateStoreNeeded); }
  void init() {
    clearStore();
    mFolder = std::make_unique<ProgramFolder>(false);
  }
  // Runs after failed tests too, so a ProgramFolder does not outlive the row that made it.
  void cleanup() { mFolder.reset(); }

  // Nothing in this class sets these names, so they must be in place before the tests start.
  // QSettings uses the organization and application names by default to find its store.
  void identityComesFromTheProjectInformation() {
    QCOMPARE(QCoreApplication::organizationName(), QString("velto"));
    QCOMPARE(QCoreApplication::organizationDomain(), QString("velto"));
    QCOMPARE(QCoreApplication::applicationName(), QString("gui"));
    QCOMPARE(QCoreApplication::applicationVersion(),
             QString("Velto Studio Version ") + velto::version_text);
  }

  void emptyStoreGivesBuiltInValues_data() {
    QTest::addColumn<Getter>("getter");
    QTest::addColumn<QVariant>("expected");
    // The values are streamed in the order of the addColumn calls. The QVariant parameter lets a
    // row give its expected value as a plain bool, int or text.
    const auto row = [](const char* name, Getter g, const QVariant& v) {
      QTest::newRow(name) << g << v;
    };
    row("engine", get([] { return gMSettings.commandLineToolName(); }), QString());
    row("engine dont ask", get([] { return gMSettings.commandLineToolNameDontAsk(); }), false);
    // The default list holds just the default keyword, so this row and the next one have to change
    // together.
    row("parameters", get([] { return gMSettings.commandLineToolParams(); }),
        QStringList{"$COMMANDS"});
    row("keyword", get([] { return gMSettings.commandsFileKeyword(); }), QString("$COMMANDS"));
    row("extension", get([] { return gMSettings.outputExtension(); }), QString("velto-out"));
    row("vertical", get([] { return gMSettings.verticalLayout(); }), true);
    row("geometry", get([] { return gMSettings.windowGeometry(); }), QByteArray());
    row("dark", get([] { return gMSettings.darkMode(); }), true);
    row("application font", get([] { return gMSettings.applicationFont(); }),
        QStringList{"Arial", "12"});
    row("previous version", get([] { return gMSettings.previousVersion(); }), QStringList{"", ""});
    row("version", get([] { return gMSettings.version(); }), QString("0.0.0"));
    row("data", get([] { return gMSettings.dataCommand(); }), QString("DATA"));
    row("variables", get([] { return gMSettings.variablesCommand(); }), QString("VARIABLES"));
    row("separator", get([] { return gMSettings.variablesSeparator(); }), QString(" "));
    row("variables case", get([] { return gMSettings.variablesCaseSensitive(); }), false);
    row("missing as default", get([] { return gMSettings.missingAsDefault(); }), false);
    row("missing", get([] { return gMSettings.missingCommand(); }), QString("MISSING"));
    row("missing value", get([] { return gMSettings.missingValue(); }), -99);
    row("editor font", get([] { return gMSettings.syntaxEditorFont(); }),
        QStringList{"Courier New", "12"});
    row("output font", get([] { return gMSettings.outLogFont(); }),
        QStringList{"Courier New", "12"});
    row("comment", get([] { return gMSettings.comment(); }), QString("#"));
    row("case", get([] { return gMSettings.caseSensitive(); }), false);
    row("advanced highlight", get([] { return gMSettings.advanceHighlight(); }), true);
    row("clean before run", get([] { return gMSettings.cleanBeforeRun(); }), true);
    row("open folder", get([] { return gMSettings.lastOpenFolder(); }), desktop());
    row("save folder", get([] { return gMSettings.lastSaveFolder(); }), desktop());
    // The expected text is read here, while the rows are being built, whereas the getter on the
    // line above runs later in the test body.
    row("command set", get([] { return gMSettings.defaultCommandSet(false); }),
        gMSettings.builtInCommandSet());
    row("mplus", get([] { return gMSettings.mplusToolName(); }), QString());
    // Maps compare equal when both keys and values match, so adding a plot setting also means
    // adding it here.
    row("plot settings", get([] { return gMSettings.plotSettings(); }),
        QVariantMap{{"openGl", true},
                    {"autoPlot", true},
                    {"bIter", 1},
                    {"eIter", -1},
                    {"nchain", -1},
                    {"width", 900},
                    {"height", 400},
                    {"dType", 0}});
    // QMap::keys() returns its keys in ascending order, so a new role belongs at its sorted place
    // in this list, not at the end.
    const QStringList roles{"comment", "constant", "error",  "function", "heading", "lineHi",
                            "number",  "operator", "quotes", "selected", "warning"};
    row("light roles", get([] { return gMSettings.highlightColor().keys(); }), roles);
    row("dark roles", get([] { return gMSettings.highlightColorDark().keys(); }), roles);
    row("light number", get([] { return gMSettings.highlightColor()["number"].value<QColor>(); }),
        QColor("#800080"));
    // A missing key would give an invalid colour as well. It is the "light roles" row that shows
    // the operator role exists and merely has no colour.
    row("light operator uncoloured",
        get([] { return gMSettings.highlightColor()["operator"].value<QColor>().isValid(); }),
        false);
    row("dark operator",
        get([] { return gMSettings.highlightColorDark()["operator"].value<QColor>(); }),
        QColor("#F92672"));
  }
  void emptyStoreGivesBuiltInValues() {
    QFETCH(Getter, getter);
    QFETCH(QVariant, expected);
    QCOMPARE(getter(), expected);
  }

  // Each row stores one value under its raw key and reads it back through an accessor. The row
  // names group the rules: plain conversion, stored value before default, blank text replaced by
  // the default, and values that count only while import data is visible.
  void readRules_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("importDataVisible");
    QTest::addColumn<Getter>("getter");
    QTest::addColumn<QVariant>("expected");
    const auto row = [](const char* name, const char* key, const QVariant& stored, bool visible,
                        Getter g, const QVariant& v) {
      QTest::newRow(name) << QString(key) << stored << visible << g << v;
    };
    const Getter engine = get([] { return gMSettings.commandLineToolName(); });
    const Getter dontAsk = get([] { return gMSettings.commandLineToolNameDontAsk(); });
    const Getter version = get([] { return gMSettings.version(); });
    const Getter dark = get([] { return gMSettings.darkMode(); });
    const Getter vertical = get([] { return gMSettings.verticalLayout(); });
    const Getter caseSensitive = get([] { return gMSettings.caseSensitive(); });
    const Getter font = get([] { return gMSettings.applicationFont(); });
    const Getter comment = get([] { return gMSettings.comment(); });
    const Getter openFolder = get([] { return gMSettings.lastOpenFolder(); });
    const Getter commandSet = get([] { return gMSettings.defaultCommandSet(false); });
    const Getter builtInSet = get([] { return gMSettings.defaultCommandSet(true); });
    const Getter data = get([] { return gMSettings.dataCommand(); });
    const Getter missing = get([] { return gMSettings.missingCommand(); });
    const Getter missingValue = get([] { return gMSettings.missingValue(); });
    const Getter asDefault = get([] { return gMSettings.missingAsDefault(); });
    const Getter separator = get([] { return gMSettings.variablesSeparator(); });
    const QString resource = gMSettings.builtInCommandSet();

    row("plain text", "Velto/CommandLineToolName", "/opt/velto", false, engine, "/opt/velto");
    row("plain bool from text", "Velto/CommandLineToolNameDontAsk", "true", false, dontAsk, true);
    // The default "0.0.0" stands in for an absent key; an empty text that was stored is returned
    // as it is.
    row("default-valued keeps an empty text", "Version", "", false, version, "");
    row("stored-else-default false", "Velto/DarkModeSet", false, false, dark, false);
    // Text becomes a bool by Qt's rule: empty, "0" and "false" give false, other text gives true.
    // So "" yields false here although the default is true, and "yes" in the next row yields true.
    row("stored-else-default empty text", "Velto/VerticalLayout", "", false, vertical, false);
    // The key is spelled as it is in the store. With another spelling the accessor would fall back
    // to its default, false, and the row would fail.
    row("stored-else-default other text", "SyntaxEditor/Casesensetive", "yes", false, caseSensitive,
        true);
    row("list from one text", "Application/Font", "Arial", false, font, QStringList{"Arial"});
    // Blankness decides whether the default is used, but the value itself is not trimmed: three
    // spaces give "#", while " %" in the next row keeps its leading space.
    row("non-blank blanks", "SyntaxEditor/Comment", "   ", false, comment, "#");
    row("non-blank untrimmed", "SyntaxEditor/Comment", " %", false, comment, " %");
    row("non-blank folder", "SyntaxEditor/LastOpenFolder", "\t", false, openFolder, desktop());
    row("command set blank", "SyntaxEditor/DefaultCommandSet", " \n", false, commandSet, resource);
    row("command set stored", "SyntaxEditor/DefaultCommandSet", "DATA: x;", false, commandSet,
        "DATA: x;");
    // With true as argument the stored text is passed over, even though it is not blank.
    row("command set built-in asked", "SyntaxEditor/DefaultCommandSet", "DATA: x;", false,
        builtInSet, resource);
    // With the flag off the stored value is ignored: "DAT" reads as "DATA" here and as "DAT" in
    // the "gated on text" row.
    row("gated off text", "ImportData/DataCommand", "DAT", false, data, "DATA");
    row("gated off number", "SyntaxEditor/MissingValue", 5, false, missingValue, -99);
    row("gated off bool", "ImportData/MissingAsDefault", true, false, asDefault, false);
    row("gated on text", "ImportData/DataCommand", "DAT", true, data, "DAT");
    row("gated on empty text", "ImportData/DataCommand", "", true, data, "");
    row("gated on missing command", "SyntaxEditor/MissingCommand", "MISS", true, missing, "MISS");
    row("gated on number", "SyntaxEditor/MissingValue", 7, true, missingValue, 7);
    // Once the gate is open a failed conversion gives 0, not the default -99.
    row("gated on not a number", "SyntaxEditor/MissingValue", "abc", true, missingValue, 0);
    row("gated on bool", "ImportData/MissingAsDefault", true, true, asDefault, true);
    row("separator off", "ImportData/VariablesSeparator", ",", false, separator, " ");
    row("separator on", "ImportData/VariablesSeparator", ",", true, separator, ",");
    // Unlike the data command, an empty separator falls back to a space. The test is for
    // emptiness, not blankness, so the tab in the next row is kept.
    row("separator on empty", "ImportData/VariablesSeparator", "", true, separator, " ");
    row("separator on untrimmed", "ImportData/VariablesSeparator", "\t", true, separator, "\t");
  }
  void readRules() {
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(bool, importDataVisible);
    QFETCH(Getter, getter);
    QFETCH(QVariant, expected);
    // Replaces the folder made by init. The new object is built before the old one is destroyed,
    // so two of them exist for a moment.
    mFolder = std::make_unique<ProgramFolder>(importDataVisible);
    // Writing by key goes around the setters, so a row can store values of a type or form that a
    // setter would not accept.
    gMSettings.setValue(key, stored);
    QCOMPARE(getter(), expected);
  }

  void parameterListGetsTheKeywordInFront_data() {
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("keyword present")
        << QString() << QStringList{"--seed", "$COMMANDS"} << QStringList{"--seed", "$COMMANDS"};
    QTest::newRow("keyword absent")
        << QString() << QStringList{"--seed"} << QStringList{"$COMMANDS", "--seed"};
    // The search for the keyword is case-sensitive: "$commands" does not count as "$COMMANDS", so
    // the keyword is added and the other spelling stays as an ordinary parameter.
    QTest::newRow("keyword in other case")
        << QString() << QStringList{"$commands"} << QStringList{"$COMMANDS", "$commands"};
    // After a change of keyword the former one has no special meaning and stays in the list behind
    // the new one.
    QTest::newRow("keyword changed") << QString("FILE") << QStringList{"$COMMANDS", "--seed"}
                                     << QStringList{"FILE", "$COMMANDS", "--seed"};
  }
  void parameterListGetsTheKeywordInFront() {
    QFETCH(QString, keyword);
    QFETCH(QStringList, stored);
    QFETCH(QStringList, expected);
    // A null keyword means the row keeps the default. The keyword is set before the list, so the
    // result is the same whether the list is completed on storing or on reading.
    if (!keyword.isNull()) gMSettings.setCommandsFileKeyword(keyword);
    gMSettings.setCommandLineToolParams(stored);
    QCOMPARE(gMSettings.commandLineToolParams(), expected);
  }

  void extensionAndKeywordsIgnoreTheStore() {
    // Taken before setKeywords, so the later comparison cannot be against a list that the setter
    // has changed.
    const QStringList builtIn = gMSettings.builtInKeywords();
    gMSettings.setOutputExtension("txt");
    gMSettings.setKeywords({"ONLY"});
    QCOMPARE(gMSettings.outputExtension(), QString("velto-out"));
    QCOMPARE(gMSettings.keywords(), builtIn);
  }

  // A stored map replaces the built-in one as a whole. Of the 11 roles one is removed, and 10 come
  // back; the gap is not filled from the defaults.
  void storedColourMapIsNotMerged() {
    QVariantMap map = gMSettings.highlightColorDark();
    map.remove("error");
    gMSettings.setHighlightColorDark(map);
    const QVariantMap read = gMSettings.highlightColorDark();
    QVERIFY(!read.contains("error"));
    QCOMPARE(read.size(), 10);
  }

  void defaultCommandSetIsReadWithoutCarriageReturns() {
    QFile raw(":/strings/sDefaultCommandSet");
    QVERIFY(raw.open(QIODevice::ReadOnly));
    const QByteArray bytes = raw.readAll();
    // These two counts pin the resource itself, including its line endings. Without carriage
    // returns in the raw bytes, the check on the loaded text below would prove nothing.
    QCOMPARE(bytes.size(), 147);
    QCOMPARE(bytes.count("\r\n"), 13);

    const QString text = gMSettings.builtInCommandSet();
    QVERIFY(!text.contains('\r'));
    QVERIFY(text.endsWith('\n'));
    // The text ends with a newline, so a plain split would add an empty fourteenth entry to the 13
    // lines.
    const QStringList lines = text.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 13);
    QCOMPARE(lines.first(), QString("DATA: ;"));
    QCOMPARE(lines.last(), QString("SAVE: ;"));
  }

  void keywordListsKeepOrderAndDuplicates() {
    const QStringList engine = gMSettings.builtInKeywords();
    QCOMPARE(engine.size(), 50);
    QCOMPARE(engine.first(), QString("DATA"));
    QCOMPARE(engine.last(), QString("WEIGHTS"));
    const QStringList mplus = gMSettings.mplusKeywords();
    QCOMPARE(mplus.size(), 24);
    // "MODEL" is listed twice, so passing the list through a set or removing duplicates would
    // break this test.
    QCOMPARE(mplus.count("MODEL"), 2);
    QCOMPARE(mplus.at(2), QString("DATA IMPUTATION"));
    QCOMPARE(mplus.last(), QString("PLOT"));
  }

 private:
  std::unique_ptr<ProgramFolder> mFolder;
};

// Creates the application object before the tests run. The moc include that follows is needed
// because a Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(MSettingsTest)
#include "m_settings_test.moc"
