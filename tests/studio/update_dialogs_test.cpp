// The update offer dialogs against a local HTTP server: the release notes
// shown as plain text, the reply's error text in their place, what each
// button stores, the tabs of two components, and a dialog closed before its
// download ended.
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <memory>

#include "dialogs/change_log_address.hpp"
#include "dialogs/change_log_viewer.hpp"
#include "dialogs/update.hpp"
#include "dialogs/update2.hpp"
#include "settings/c_settings.hpp"
#include "settings_fixture.hpp"
#include "support/hang_limit.hpp"
#include "support/local_http_server.hpp"
#include "ui_update.h"
#include "ui_update2.h"

using namespace settings_fixture;
using testing_support::LocalHttpServer;

namespace {

// Markup that a rich text view would swallow. Since toPlainText() must return these exact
// characters, tags included, a match proves that the notes went in as plain text.
const QByteArray kHtml = "<html><body><h1>Big</h1><script>x()</script></body></html>";

/// The error text a reply for `url` reports, asked independently.
QString errorText(const QUrl& url) {
  // Declared before the reply so that it is destroyed after it: the manager is the reply's parent
  // and would otherwise delete it first, leaving the unique_ptr to delete it again.
  QNetworkAccessManager network;
  std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(url)));
  QSignalSpy finished(reply.get(), &QNetworkReply::finished);
  // wait() needs an emission still to come, so a reply already finished is not waited for. On a
  // timeout the marker text becomes the expected text, and the caller's comparison with the dialog
  // reports it.
  if (!reply->isFinished() && !finished.wait(testing_support::kHangMs)) return "<no reply>";
  return reply->errorString();
}

/// "studio" 2.1 in Update, or with "engine" 2.2 in Update2.
std::unique_ptr<QDialog> offer(bool two) {
  // The two lists run in parallel: the version at an index belongs to the name at the same index.
  if (two) return std::make_unique<Update2>(QStringList{"studio", "engine"}, QStringList{"2.1", "2.2"});
  return std::make_unique<Update>("studio", "2.1");
}

// Null when the index has no page or the page is not a ChangeLogViewer; the callers dereference
// the result unchecked.
ChangeLogViewer* tab(Update2& dialog, int index) {
  return qobject_cast<ChangeLogViewer*>(dialog.ui->tabWidget->widget(index));
}

}  // namespace

// init() and cleanup() run around each data row as well as each plain test, so no row sees the
// replies, the request list or the stored choice of the one before.
class UpdateDialogsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<LocalHttpServer> mServer;

 private slots:
  void initTestCase() {
    // Checked ahead of clearStore(), so that a store which is not private is never cleared. A
    // failure in initTestCase() also keeps the test functions from running.
    QVERIFY2(storeIsPrivate(), kPrivateStoreNeeded);
    clearStore();
    emit gCSettings.do_apply();
    // With a proxy in between, the requests for the local server could go astray and the error
    // texts compared below could be the proxy's.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
  }

  // The server must exist before its base() can be set as the change log address. The stored pair
  // "kept", "1.0" differs from what skipping stores and from the cleared pair, so a dialog that
  // stores nothing can be told from one that clears.
  void init() {
    mServer = std::make_unique<LocalHttpServer>();
    velto::studio::setChangeLogBase(mServer->base());
    gCSettings.setPreviousVersion({"kept", "1.0"});
  }
  void cleanup() {
    velto::studio::setChangeLogBase(QString());
    mServer.reset();
  }

  // The component name enters the path as it stands, space included. Comparing QUrl values instead
  // of strings leaves the encoding of that space to QUrl.
  void theAddressIsTheWebHostsOverHttps() {
    velto::studio::setChangeLogBase(QString());
    QCOMPARE(velto::studio::changeLogAddress("Velto Studio"),
             QUrl("https://example.org/velto/changelog/Velto Studio-changelog.txt"));
  }

  void oneComponentsNotesAsPlainText() {
    // The bytes c3 a9 are one character in UTF-8; a reply decoded as Latin-1 would show two and
    // fail the comparison.
    mServer->replies["/studio-changelog.txt"] = {200, kHtml + "\nline 2 \xc3\xa9\n", false};
    Update dialog("studio", "2.1");
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Update"));
    QCOMPARE(dialog.size(), QSize(614, 356));
    QCOMPARE(dialog.ui->lbl_Version->text(), QStringLiteral("studio 2.1"));
    QVERIFY(dialog.ui->pt_ChangeLog->isReadOnly());
    QCOMPARE(dialog.ui->pt_ChangeLog->font(), gCSettings.mOutLogFont);
    // Here the wrapping is already set before the download ends, whereas a tab of Update2 is
    // expected to have it after a successful download and not after a failed one.
    QCOMPARE(dialog.ui->pt_ChangeLog->wordWrapMode(), QTextOption::NoWrap);
    QVERIFY(dialog.ui->bt_Update->isDefault());
    QTRY_COMPARE_WITH_TIMEOUT(dialog.ui->pt_ChangeLog->toPlainText(),
                              QString::fromUtf8(kHtml + "\nline 2 \xc3\xa9\n"),
                              testing_support::kHangMs);
    // Comparing the whole list also rules out a second request for the same notes.
    QCOMPARE(mServer->requested, QStringList{"/studio-changelog.txt"});
  }

  void anErrorShowsTheRepliesText_data() {
    QTest::addColumn<QString>("base");  // empty: the local server
    QTest::addColumn<int>("status");
    QTest::newRow("not found") << QString() << 404;
    QTest::newRow("server error") << QString() << 500;
    // The .invalid domain is reserved and never resolves, so the request fails before any HTTP
    // status exists; the 0 is a filler that no client receives.
    QTest::newRow("unknown host") << "http://no-such-host.invalid/" << 0;
  }
  void anErrorShowsTheRepliesText() {
    QFETCH(QString, base);
    QFETCH(int, status);
    if (!base.isEmpty()) velto::studio::setChangeLogBase(base);
    mServer->replies["/studio-changelog.txt"] = {status, "sorry", false};
    // Asked after the base and the reply are in place, so this request meets the same failure as
    // the dialogs. Taking the text from Qt avoids fixing its wording here.
    const QString expected = errorText(velto::studio::changeLogAddress("studio"));
    QVERIFY(!expected.isEmpty());
    Update one("studio", "2.1");
    Update2 two({"studio", "engine"}, {"2.1", "2.2"});
    QTRY_COMPARE_WITH_TIMEOUT(one.ui->pt_ChangeLog->toPlainText(), expected,
                              testing_support::kHangMs);
    QTRY_COMPARE_WITH_TIMEOUT(tab(two, 0)->toPlainText(), expected, testing_support::kHangMs);
    // The failing tab keeps the view's own font and wrapping.
    QVERIFY(tab(two, 0)->wordWrapMode() != QTextOption::NoWrap);
  }

  void twoComponentsHaveATabEach() {
    mServer->replies["/studio-changelog.txt"] = {200, kHtml, false};
    mServer->replies["/engine-changelog.txt"] = {503, "busy", false};
    Update2 dialog({"studio", "engine"}, {"2.1", "2.2"});
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Update"));
    QCOMPARE(dialog.size(), QSize(614, 414));
    QTabWidget* tabs = dialog.ui->tabWidget;
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->tabPosition(), QTabWidget::South);
    QCOMPARE(tabs->tabText(0), QStringLiteral("studio"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("engine"));
    QCOMPARE(dialog.ui->lb_Version->text(), QStringLiteral("studio 2.1"));
    // Until its download ends a tab names what it offers.
    QCOMPARE(tab(dialog, 1)->toPlainText(), QStringLiteral("engine 2.2"));

    // An HTML page is shown as its text; the other tab's error is its own.
    QTRY_COMPARE_WITH_TIMEOUT(tab(dialog, 0)->toPlainText(), QString::fromUtf8(kHtml),
                              testing_support::kHangMs);
    // Read after the poll above, because the tab takes this font and wrapping along with the
    // downloaded text.
    QCOMPARE(tab(dialog, 0)->font(), gCSettings.mOutLogFont);
    QCOMPARE(tab(dialog, 0)->wordWrapMode(), QTextOption::NoWrap);
    QTRY_COMPARE_WITH_TIMEOUT(tab(dialog, 1)->toPlainText(),
                              errorText(velto::studio::changeLogAddress("engine")),
                              testing_support::kHangMs);
    // Checked again now that the other download has failed, to show that its error did not
    // overwrite this tab.
    QCOMPARE(tab(dialog, 0)->toPlainText(), QString::fromUtf8(kHtml));

    tabs->setCurrentIndex(1);
    QCOMPARE(dialog.ui->lb_Version->text(), QStringLiteral("engine 2.2"));
    tabs->setCurrentIndex(0);
    QCOMPARE(dialog.ui->lb_Version->text(), QStringLiteral("studio 2.1"));
  }

  void theButtonsStoreTheChoice_data() {
    QTest::addColumn<bool>("two");
    QTest::addColumn<QString>("button");  // empty: Escape
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<int>("result");
    const QStringList cleared{"", ""};
    const QStringList kept{"kept", "1.0"};
    // Two dialogs with four ways to close them give eight rows. Skipping stores name and version
    // in turn, so two components make four entries: "studio", "2.1", "engine", "2.2".
    for (bool two : {false, true}) {
      const QString dialog = two ? "Update2: " : "Update: ";
      QTest::newRow(qPrintable(dialog + "skip"))
          << two << "bt_Skip"
          << (two ? QStringList{"studio", "2.1", "engine", "2.2"} : QStringList{"studio", "2.1"})
          << int(QDialog::Rejected);
      QTest::newRow(qPrintable(dialog + "remind")) << two << "bt_Remind" << cleared
                                                   << int(QDialog::Rejected);
      QTest::newRow(qPrintable(dialog + "update")) << two << "bt_Update" << cleared
                                                   << int(QDialog::Accepted);
      // Escape closes the dialog without going through a button, so the pair stored by init()
      // stays, whereas the remind button ends with the same result code but clears it.
      QTest::newRow(qPrintable(dialog + "escape")) << two << "" << kept << int(QDialog::Rejected);
    }
  }
  void theButtonsStoreTheChoice() {
    QFETCH(bool, two);
    QFETCH(QString, button);
    QFETCH(QStringList, stored);
    QFETCH(int, result);
    const std::unique_ptr<QDialog> dialog = offer(two);
    dialog->show();
    // The spy must be in place before the click, since finished() is emitted during it; the count
    // is read straight afterwards without waiting.
    QSignalSpy finished(dialog.get(), &QDialog::finished);
    if (button.isEmpty())
      QTest::keyClick(dialog.get(), Qt::Key_Escape);
    else
      dialog->findChild<QPushButton*>(button)->click();
    QCOMPARE(finished.size(), 1);
    QCOMPARE(dialog->result(), result);
    QCOMPARE(gCSettings.previousVersion(), stored);
  }

  void closingBeforeTheDownloadEndsDropsIt_data() {
    QTest::addColumn<bool>("two");
    QTest::newRow("Update") << false;
    QTest::newRow("Update2") << true;
  }
  void closingBeforeTheDownloadEndsDropsIt() {
    QFETCH(bool, two);
    // The last field holds the connection open, so the download cannot end while the dialog is
    // alive.
    mServer->replies["/studio-changelog.txt"] = {200, "late", true};
    mServer->replies["/engine-changelog.txt"] = {200, "late", true};
    QSignalSpy asked(mServer.get(), &LocalHttpServer::didRequest);
    std::unique_ptr<QDialog> dialog = offer(two);
    dialog->show();
    // Closing before the requests reach the server would not test a download in progress, so this
    // waits for one request per component.
    QTRY_COMPARE_WITH_TIMEOUT(asked.size(), two ? 2 : 1, testing_support::kHangMs);
    dialog->findChild<QPushButton*>("bt_Remind")->click();
    // The dialog goes before the server. When the server then drops its connections, a handler
    // that still reached for the dialog would touch a destroyed object.
    dialog.reset();
    mServer.reset();  // the held connections end now
    // Runs the event loop so that the late end of the connections is delivered while the test can
    // still notice its effects.
    QTest::qWait(100);
    QCOMPARE(gCSettings.previousVersion(), (QStringList{"", ""}));
  }
};

// The class has Q_OBJECT in a .cpp file, so the .moc file must be included after it.
QTEST_MAIN(UpdateDialogsTest)
#include "update_dialogs_test.moc"
