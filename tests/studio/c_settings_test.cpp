#include "settings/c_settings.hpp"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QSignalSpy>
#include <QtTest>
#include <functional>
#include <memory>

#include "settings/m_settings.hpp"
#include "settings_fixture.hpp"

using Action = std::function<void()>;
using Reader = std::function<QVariant()>;
// Lets the two function types be stored in a QVariant, which QtTest needs for data columns. The
// macro specializes a Qt template and so has to stand outside any namespace.
Q_DECLARE_METATYPE(Action)
Q_DECLARE_METATYPE(Reader)

using namespace settings_fixture;

namespace {

// Wraps a getter of any return type in one common type. The getter runs at each call and not when
// the row is built, so the same Reader shows the member before and after do_apply.
template <class F>
Reader read(F f) {
  return [f] { return QVariant::fromValue(f()); };
}

}  // namespace

class CSettingsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY2(storeIsPrivate(), kPrivateStoreNeeded); }
  void init() {
    // The store is cleared before each data row too, so no row sees a value stored by the one
    // before.
    clearStore();
    mFolder = std::make_unique<ProgramFolder>(true);
  }
  // Removes the old folder before the next init(); otherwise the assignment there would create the
  // new folder while the old one still exists.
  void cleanup() { mFolder.reset(); }

  void fontFromList_data() {
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("family");  // null: the default font's
    QTest::addColumn<int>("pointSize");   // 0: the default font's
    // Blanks around both entries are trimmed: " 14 " gives size 14.
    QTest::newRow("family and size")
        << QStringList{" Courier New ", " 14 "} << true << QString("Courier New") << 14;
    QTest::newRow("size not a number")
        << QStringList{"Courier New", "x"} << true << QString("Courier New") << 0;
    // 4294967296 is 2 to the power of 32 and does not fit an int, so the size falls back to the
    // default. The list still counts as good, because it has two entries.
    QTest::newRow("size too large")
        << QStringList{"Courier New", "4294967296"} << true << QString("Courier New") << 0;
    QTest::newRow("blank family") << QStringList{"  ", "15"} << true << QString() << 15;
    // Any number of entries other than two is refused as a whole: even the usable family is
    // dropped for the default font.
    QTest::newRow("one entry") << QStringList{"Courier New"} << false << QString() << 0;
    QTest::newRow("three entries")
        << QStringList{"Courier New", "14", "bold"} << false << QString() << 0;
    QTest::newRow("empty") << QStringList{} << false << QString() << 0;
  }
  void fontFromList() {
    QFETCH(QStringList, list);
    QFETCH(bool, ok);
    QFETCH(QString, family);
    QFETCH(int, pointSize);
    // Starts as the opposite of the expected result, so the test fails if fontFromList() does not
    // write the flag.
    bool reportedOk = !ok;
    const QFont font = CSettings::fontFromList(list, &reportedOk);
    QCOMPARE(reportedOk, ok);
    // The null family stands for the default one; it is looked up here because it depends on the
    // machine.
    QCOMPARE(font.family(), family.isNull() ? QFont().family() : family);
    QCOMPARE(font.pointSize(), pointSize == 0 ? QFont().pointSize() : pointSize);
  }

  void loadSettingsBuildsTheFontsFromTheirLists_data() {
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("pointSize");  // 0: the default font's
    QTest::newRow("size not a number")
        << QStringList{"Courier New", "x"} << QString("Courier New") << 0;
    // A list that fontFromList() refuses leaves the member as it was, here "Kept" at 21, instead
    // of setting the default font.
    QTest::newRow("one entry keeps the font")
        << QStringList{"Courier New"} << QString("Kept") << 21;
    // An empty list means that nothing was stored, and is told apart from a malformed one: the
    // editor and output fonts then follow the application font.
    QTest::newRow("empty takes the application font")
        << QStringList{} << QString("Application Face") << 13;
  }
  void loadSettingsBuildsTheFontsFromTheirLists() {
    QFETCH(QStringList, stored);
    QFETCH(QString, family);
    QFETCH(int, pointSize);
    // The application font is global to the process, so it is saved here and put back before the
    // first comparison, which would return early on failure.
    const QFont applicationFont = QApplication::font();
    gCSettings.setApplicationFont("Application Face", 13);
    gCSettings.setSyntaxEditorFont("Kept", 21);
    gCSettings.setOutLogFont("Kept", 21);
    // Written straight to the model, because the controller's font setters would change the
    // members at once and leave loadSettings() nothing to prove.
    gMSettings.setSyntaxEditorFont(stored);
    gMSettings.setOutLogFont(stored);
    gCSettings.loadSettings();
    const QFont editor = gCSettings.mSyntaxEditorFont;
    const QFont output = gCSettings.mOutLogFont;
    // A default QFont takes the application font in force, so its size has to be read before the
    // old font is put back.
    const int defaultSize = QFont().pointSize();
    QApplication::setFont(applicationFont);
    QCOMPARE(editor.family(), family);
    QCOMPARE(editor.pointSize(), pointSize == 0 ? defaultSize : pointSize);
    QCOMPARE(output, editor);
  }

  void fontSettersApplyAtOnce() {
    const QFont applicationFont = QApplication::font();
    gCSettings.setApplicationFont("Application Face", 13);
    gCSettings.setSyntaxEditorFont("Editor Face", 15);
    gCSettings.setOutLogFont("Output Face", 17);
    const QFont applied = QApplication::font();
    QApplication::setFont(applicationFont);
    QCOMPARE(applied.family(), QString("Application Face"));
    QCOMPARE(applied.pointSize(), 13);
    QCOMPARE(gCSettings.mSyntaxEditorFont.family(), QString("Editor Face"));
    QCOMPARE(gCSettings.mOutLogFont.pointSize(), 17);
    // A font is stored as two texts, the family and the point size, in the form that
    // fontFromList() reads.
    QCOMPARE(gMSettings.applicationFont(), (QStringList{"Application Face", "13"}));
    QCOMPARE(gMSettings.syntaxEditorFont(), (QStringList{"Editor Face", "15"}));
    QCOMPARE(gMSettings.outLogFont(), (QStringList{"Output Face", "17"}));
  }

  void settersWaitForApply_data() {
    QTest::addColumn<Action>("set");
    QTest::addColumn<Reader>("member");
    QTest::addColumn<QVariant>("value");
    // The parameter types turn each lambda into an Action or a Reader, and each value into a
    // QVariant. Streamed directly, a lambda would not match the type of its column.
    const auto row = [](const char* name, Action set, Reader member, const QVariant& value) {
      QTest::newRow(name) << set << member << value;
    };
    row(
        "data", [] { gCSettings.setDataCommand("DAT"); },
        read([] { return gCSettings.mDataCommand; }), "DAT");
    row(
        "variables", [] { gCSettings.setVariablesCommand("VARS"); },
        read([] { return gCSettings.mVariablesCommand; }), "VARS");
    row(
        "separator", [] { gCSettings.setVariablesSeparator(","); },
        read([] { return gCSettings.mVariablesSeparator; }), ",");
    row(
        "variables case", [] { gCSettings.setVariablesCaseSensitive(true); },
        read([] { return gCSettings.mVariablesCaseSensitive; }), true);
    row(
        "missing", [] { gCSettings.setMissingCommand("MISS"); },
        read([] { return gCSettings.mMissingCommand; }), "MISS");
    row(
        "missing value", [] { gCSettings.setMissingValue(-1); },
        read([] { return gCSettings.mMissingValue; }), -1);
    row(
        "missing as default", [] { gCSettings.setMissingAsDefault(true); },
        read([] { return gCSettings.mMissingAsDefault; }), true);
    row(
        "comment", [] { gCSettings.setComment("%"); }, read([] { return gCSettings.mComment; }),
        "%");
    row(
        "case", [] { gCSettings.setCaseSensitive(true); },
        read([] { return gCSettings.mCaseSensitive; }), true);
    // Set to false, unlike the other switches: a value equal to the one after a cleared store
    // would fail the check that the value differs beforehand.
    row(
        "clean before run", [] { gCSettings.setCleanBeforeRun(false); },
        read([] { return gCSettings.mCleanBeforeRun; }), false);
    row(
        "command set", [] { gCSettings.setDefaultCommandSet("DATA: x;"); },
        read([] { return gCSettings.mDefaultCommandSet; }), "DATA: x;");
  }
  void settersWaitForApply() {
    QFETCH(Action, set);
    QFETCH(Reader, member);
    QFETCH(QVariant, value);
    // Loads the cleared store into the members first, so that "before" is the default and not a
    // value left by the previous row.
    gCSettings.apply();
    const QVariant before = member();
    // Without a difference at the start, the last comparison would pass even if do_apply did
    // nothing.
    QVERIFY(before != value);
    set();
    QCOMPARE(member(), before);
    emit gCSettings.do_apply();
    QCOMPARE(member(), value);
  }

  void oneDidApplyPerDoApply() {
    QSignalSpy applied(&gCSettings, &CSettings::did_apply);
    emit gCSettings.do_apply();
    QCOMPARE(applied.count(), 1);
    // A second round shows that the count grows by one per request, so a handler connected twice
    // would be noticed.
    emit gCSettings.do_apply();
    QCOMPARE(applied.count(), 2);
  }

  // Engine paths by role: "stable" and "beta" beside the program, "own" an
  // existing engine elsewhere, "gone" a missing one, "upper" and "backslash"
  // the stable path in other letter case or with other separators.
  void checkCommandLineTool_data() {
    QTest::addColumn<QString>("configured");
    QTest::addColumn<bool>("stablePresent");
    QTest::addColumn<bool>("checkDefault");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("failed");
    QTest::newRow("none, stable present") << "" << true << false << "stable" << false;
    QTest::newRow("none, stable missing") << "" << false << false << "" << true;
    QTest::newRow("gone, stable present") << "gone" << true << false << "stable" << false;
    // With nothing to fall back on, the configured path is kept and the failure is reported once.
    QTest::newRow("gone, stable missing") << "gone" << false << false << "gone" << true;
    QTest::newRow("own kept") << "own" << true << false << "own" << false;
    QTest::newRow("beta kept") << "beta" << true << false << "beta" << false;
    QTest::newRow("own reset to stable") << "own" << true << true << "stable" << false;
    // Asking for the default fails when the stable engine is missing, even though the configured
    // engine exists; its path is kept.
    QTest::newRow("own reset, stable missing") << "own" << false << true << "own" << true;
  }
  void checkCommandLineTool() {
    QFETCH(QString, configured);
    QFETCH(bool, stablePresent);
    QFETCH(bool, checkDefault);
    QFETCH(QString, expected);
    QFETCH(bool, failed);
    // The files are placed before the check, which depends on which engines exist. The beta engine
    // is there in every row, yet it is never chosen in place of a missing one.
    placeEngines(stablePresent, true);
    gCSettings.setCommandLineToolName(enginePath(configured));
    // Created after the path is set, so only notifications from the check itself are counted.
    QSignalSpy failure(&gCSettings, &CSettings::notifyVeltoCheckFailed);
    // The signal carries no argument, so the check that resets to the default is called directly,
    // and the signal's route covers the ordinary one.
    if (checkDefault)
      gCSettings.checkCommandLineTool(true);
    else
      emit gCSettings.do_checkCommandLineTool();
    QCOMPARE(gCSettings.commandLineToolName(), enginePath(expected));
    QCOMPARE(failure.count(), failed ? 1 : 0);
  }

  void resetCommandLineTool_data() {
    QTest::addColumn<QString>("configured");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("expected");
    QTest::newRow("stable kept") << "stable" << true << "stable";
    // Resetting goes by the path and not by the file: a missing beta engine is kept, and in the
    // next row the stable path is set although no file is there.
    QTest::newRow("beta kept though missing") << "beta" << false << "beta";
    QTest::newRow("none") << "" << false << "stable";
    QTest::newRow("own replaced") << "own" << true << "stable";
    // The comparison below is exact, so the result must be the stable path in its own spelling,
    // not the upper-case one.
    QTest::newRow("letter case differs") << "upper" << true << "stable";
    QTest::newRow("separators differ") << "backslash" << true << "stable";
  }
  void resetCommandLineTool() {
    QFETCH(QString, configured);
    QFETCH(bool, present);
    QFETCH(QString, expected);
    placeEngines(present, present);
    gCSettings.setCommandLineToolName(enginePath(configured));
    gCSettings.resetCommandLineTool();
    QCOMPARE(gCSettings.commandLineToolName(), enginePath(expected));
  }

 private:
  void placeEngines(bool stable, bool beta) {
    // The folder has to exist before a file can be written into it. The "gone" folder is never
    // made, which keeps that role's engine missing.
    QVERIFY(QDir().mkpath(mFolder->filePath("own")));
    QVERIFY(writeFile(enginePath("own"), "engine"));
    if (stable) QVERIFY(writeFile(gCSettings.stableCommandLineTool(), "engine"));
    if (beta) QVERIFY(writeFile(gCSettings.betaCommandLineTool(), "engine"));
  }

  // Turns a role from the data rows into a path at run time, since the program folder is new for
  // each row. An unknown role comes back unchanged, so the empty text stays an empty path.
  QString enginePath(const QString& role) const {
    const QString stable = gCSettings.stableCommandLineTool();
    if (role == "stable") return stable;
    if (role == "beta") return gCSettings.betaCommandLineTool();
    if (role == "own") return mFolder->filePath("own/velto");
    if (role == "gone") return mFolder->filePath("gone/velto");
    if (role == "upper") return stable.toUpper();
    if (role == "backslash") return QString(stable).replace('/', '\\');
    return role;
  }

  // Null before the first init() and after each cleanup(), so enginePath() and placeEngines() may
  // only be used inside a test.
  std::unique_ptr<ProgramFolder> mFolder;
};

QTEST_MAIN(CSettingsTest)
#include "c_settings_test.moc"
