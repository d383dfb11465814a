// The About box and the release-notes windows, built as the main window
// builds them.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

#include "dialogs/change_log.hpp"
#include "dialogs/change_log_base.hpp"
#include "dialogs/v_about.hpp"
#include "settings/c_settings.hpp"
#include "settings_fixture.hpp"
#include "ui_change_log.h"
#include "ui_change_log_base.h"
#include "ui_u_about.h"
#include <velto_version.hpp>

using namespace settings_fixture;

namespace {

// The expected text is built from the version header's three numbers, so a version change needs no
// edit in these tests.
QString version() {
  return QStringLiteral("%1.%2.%3")
      .arg(velto::version_major)
      .arg(velto::version_minor)
      .arg(velto::version_patch);
}

}  // namespace

// The tests share one temporary folder and the global settings. A test that needs an engine names
// its own in the settings before it builds the dialog, since the dialog's text is already checked
// right after construction.
class AboutDialogsTest : public QObject {
  Q_OBJECT

  QTemporaryDir mFolder;

 private slots:
  void initTestCase() {
    // This check has to come first: when it fails, QVERIFY2 returns at once and clearStore() never
    // touches the user's real settings.
    QVERIFY2(storeIsPrivate(), kPrivateStoreNeeded);
    clearStore();
    // Brings the members of the settings, such as mOutLogFont compared further down, in line with
    // the store just cleared.
    emit gCSettings.do_apply();
  }

  void aboutShowsTheVersionAtAFixedSize() {
    VAbout about;
    QCOMPARE(about.ui->lbl_Version->text(), "Velto Studio Version " + version());
    QVERIFY(about.ui->lbl_About->text().contains("Velto"));
    QCOMPARE(about.ui->lbl_About->font().pointSize(), 12);
    QVERIFY(!about.ui->lbl_About->openExternalLinks());
    about.show();
    // Asks for more than the fixed size; the widget's maximum size must hold it at 600 by 375.
    about.resize(900, 700);
    QCOMPARE(about.size(), QSize(600, 375));
    QCOMPARE(about.minimumSize(), about.maximumSize());
    // The mask is nonzero as soon as one of the three buttons is enabled, so a single check covers
    // them all.
    QVERIFY(!(about.windowFlags() & (Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint |
                                     Qt::WindowContextHelpButtonHint)));
  }

  void studioNotesNameThisVersionFirst() {
    ChangeLog notes;
    QCOMPARE(notes.windowTitle(), QStringLiteral("Velto Studio Changelog"));
    const QStringList lines = notes.ui->pt_ChangeLog->toPlainText().split('\n');
    QCOMPARE(lines.value(0), QStringLiteral("Velto Studio Release Notes"));
    // The filter keeps the order of the lines, so the first match is the topmost release entry.
    const QStringList versions = lines.filter(QRegularExpression("^Version "));
    QVERIFY(!versions.isEmpty());
    QCOMPARE(versions.first(), "Version " + version());
    QCOMPARE(notes.ui->pt_ChangeLog->lineWrapMode(), QTextEdit::NoWrap);
  }

  void aGivenTextIsTheIterationHistory_data() {
    QTest::addColumn<QString>("text");
    // Even a null text must open the iteration history and not the release notes, as the title
    // check shows.
    QTest::newRow("empty") << QString();
    QTest::newRow("long line") << QString(500, QLatin1Char('x')) + "\nsecond";
  }
  void aGivenTextIsTheIterationHistory() {
    QFETCH(QString, text);
    QWidget parent;
    ChangeLog history(&parent, text);
    QCOMPARE(history.windowTitle(), QStringLiteral("Iteration History"));
    QCOMPARE(history.ui->pt_ChangeLog->toPlainText(), text);
    QCOMPARE(history.ui->pt_ChangeLog->font(), gCSettings.mOutLogFont);
    QCOMPARE(history.ui->pt_ChangeLog->lineWrapMode(), QTextEdit::NoWrap);
  }

  void engineNotesComeFromTheEngine() {
    gCSettings.setCommandLineToolName(VELTO_ENGINE);
    ChangeLogBase notes;
    QCOMPARE(notes.windowTitle(), QStringLiteral("Velto Changelog"));
    QVERIFY(notes.ui->pt_ChangeLog->toPlainText().contains("Version " + version()));
  }

  // The engine never ends by itself, so only the dialog's giving up ends it.
  // The wait is the dialog's own limit: long enough for a loaded machine to
  // start a shell and print a line, far shorter than the default.
  void anEngineThatKeepsRunningIsKilled() {
    const QString pidFile = mFolder.filePath("pid");
    const QString program = mFolder.filePath("hanging-engine");
    // The shell writes its own process id and then becomes the sleep through exec, which keeps
    // that id. The id in the file is therefore the process the dialog has to end. It is written
    // before "so far" is printed, so once that output is seen the file is there.
    QVERIFY(writeFile(program, "#!/bin/sh\necho $$ > '" + pidFile.toUtf8() +
                                   "'\necho so far\nexec sleep 3600\n"));
    QFile(program).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    gCSettings.setCommandLineToolName(program);
    // The limit is static and shared by all dialogs, so the old value is put back afterwards.
    const int saved = ChangeLogBase::engineWait;
    ChangeLogBase::engineWait = 5000;
    {
      // Output printed before the engine was killed must still be shown.
      ChangeLogBase notes;
      QCOMPARE(notes.ui->pt_ChangeLog->toPlainText(), QStringLiteral("so far\n"));
    }
    ChangeLogBase::engineWait = saved;
    QFile pid(pidFile);
    QVERIFY(pid.open(QIODevice::ReadOnly));
    const QByteArray number = pid.readAll().trimmed();
    QVERIFY(!number.isEmpty());
    // On Linux the directory stays until the process has ended and been reaped, so a zombie would
    // fail this check too.
    QVERIFY(!QDir(QStringLiteral("/proc/") + QString::fromLatin1(number)).exists());
  }

  void aMissingEngineLeavesTheWindowEmpty() {
    gCSettings.setCommandLineToolName(mFolder.filePath("no-such-engine"));
    ChangeLogBase notes;
    QVERIFY(notes.ui->pt_ChangeLog->toPlainText().isEmpty());
  }
};

QTEST_MAIN(AboutDialogsTest)
#include "about_dialogs_test.moc"
