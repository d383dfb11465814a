/*
 * Shows one component's name and version, fetches its release notes in the background and turns
 * three buttons into a dialog result plus a stored version. The constructor only starts the
 * download; showReply fills the pane later, from the event loop.
 */
#include "dialogs/update.hpp"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "dialogs/change_log_address.hpp"
#include "settings/c_settings.hpp"
#include "ui_update.h"

Update::Update(const QString& name, const QString& version, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::Update>()), mName(name), mVersion(version) {
  ui->setupUi(this);
  ui->lbl_Version->setText(mName + QLatin1Char(' ') + mVersion);
  ui->pt_ChangeLog->setFont(gCSettings.mOutLogFont);
  ui->pt_ChangeLog->setWordWrapMode(QTextOption::NoWrap);
  mNetwork = new QNetworkAccessManager(this);
  connect(mNetwork, &QNetworkAccessManager::finished, this, &Update::showReply);
  mNetwork->get(QNetworkRequest(velto::studio::changeLogAddress(mName)));
}

Update::~Update() {
  // A download still running is dropped with the dialog, unreported.
  mNetwork->disconnect(this);
}

void Update::showReply(QNetworkReply* reply) {
  // The manager leaves replies to its user, so each is released here, and deferred because a reply
  // must not be deleted inside a slot on its finished signal.
  reply->deleteLater();
  ui->pt_ChangeLog->setPlainText(reply->error() != QNetworkReply::NoError
                                     ? reply->errorString()
                                     : QString::fromUtf8(reply->readAll()));
}

void Update::on_bt_Skip_clicked() {
  // Skipping stores this name and version; the other two buttons overwrite them with empty
  // strings.
  gCSettings.setPreviousVersion({mName, mVersion});
  reject();
}

void Update::on_bt_Remind_clicked() {
  gCSettings.setPreviousVersion({QString(), QString()});
  reject();
}

void Update::on_bt_Update_clicked() {
  gCSettings.setPreviousVersion({QString(), QString()});
  accept();
}
