/*
 * Checks how the import switch is read from a velto.conf in the program folder. Each data row sets
 * up a fresh temporary folder, with or without the file, makes it the program folder, calls load()
 * and compares the stored switch. The folder has to be set before load(), and it is process-wide
 * state, so it is reset after each run.
 */
#include "settings/m_configuration.hpp"

#include <QTemporaryDir>
#include <QtTest>

#include "platform/program_folder.hpp"
#include "settings_fixture.hpp"

class MConfigurationTest : public QObject {
  Q_OBJECT

 private slots:
  // QtTest calls this after each data row, even when a failed check returned early, so no later
  // run sees a folder already deleted.
  void cleanup() { velto::studio::setProgramFolder(QString()); }

  // Without load(), readSwitches() adds no entry, not even a false one.
  void nothingIsReadBeforeLoad() {
    MConfiguration configuration;
    configuration.readSwitches();
    QVERIFY(configuration.mSwitches.isEmpty());
  }

  void importSwitchFromTheFileBesideTheProgram_data() {
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("expected");
    const auto row = [](const char* name, const QByteArray& value, bool expected) {
      QTest::newRow(name) << true << "Settings.ImportData.Visible=" + value + "\n" << expected;
    };
    QTest::newRow("no file") << false << QByteArray() << false;
    row("true", "true", true);
    row("false", "false", false);
    row("FALSE", "FALSE", false);
    row("False", "False", false);
    row("zero", "0", false);
    row("empty", "", false);
    row("yes", "yes", true);
    QTest::newRow("general section named") << true
                                           << QByteArray(
                                                  "[General]\n"
                                                  "Settings.ImportData.Visible=true\n")
                                           << true;
    // The same line counts under [General] but not under a section of another name.
    QTest::newRow("other section") << true
                                   << QByteArray(
                                          "[Switches]\n"
                                          "Settings.ImportData.Visible=true\n")
                                   << false;
  }
  // A missing file must still give an entry equal to false.
  void importSwitchFromTheFileBesideTheProgram() {
    QFETCH(bool, fileExists);
    QFETCH(QByteArray, content);
    QFETCH(bool, expected);
    QTemporaryDir folder;
    if (fileExists) QVERIFY(settings_fixture::writeFile(folder.filePath("velto.conf"), content));
    velto::studio::setProgramFolder(folder.path());
    MConfiguration configuration;
    configuration.load();
    QCOMPARE(configuration.mSwitches.value(MConfiguration::kImportDataVisible), QVariant(expected));
  }
};

QTEST_GUILESS_MAIN(MConfigurationTest)
#include "m_configuration_test.moc"
