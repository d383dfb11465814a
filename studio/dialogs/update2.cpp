/*
 * Builds one tab, one viewer and one download for each name, and stores the user's answer in the
 * settings. Names, versions and tabs are matched by index, so the two lists must keep the same
 * order.
 */
#include "dialogs/update2.hpp"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "dialogs/change_log_address.hpp"
#include "dialogs/change_log_viewer.hpp"
#include "settings/c_settings.hpp"
#include "ui_update2.h"

Update2::Update2(const QStringList& names, const QStringList& versions, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::Update2>()), mNames(names), mVersions(versions) {
  ui->setupUi(this);
  // Connected before the tabs are added, because the first tab put into an empty QTabWidget emits
  // currentChanged and so fills the label. The range test also covers -1, which Qt sends when no
  // tab is current.
  connect(ui->tabWidget, &QTabWidget::currentChanged, this, [this](int index) {
    if (index >= 0 && index < mNames.size())
      ui->lb_Version->setText(mNames.at(index) + QLatin1Char(' ') + mVersions.value(index));
  });
  for (int i = 0; i < mNames.size(); ++i) {
    auto* viewer = new ChangeLogViewer;
    // Stands in until the reply arrives; value() gives an empty version if that list is shorter.
    viewer->setPlainText(mNames.at(i) + QLatin1Char(' ') + mVersions.value(i));
    ui->tabWidget->addTab(viewer, mNames.at(i));
    // A manager for each tab ties its replies to that viewer, so downloads may finish in any
    // order.
    auto* network = new QNetworkAccessManager(this);
    mNetworks.append(network);
    // The notes are shown as plain text: what the web host sends never
    // decides how the dialog looks.
    connect(network, &QNetworkAccessManager::finished, viewer, [viewer](QNetworkReply* reply) {
      reply->deleteLater();
      if (reply->error() != QNetworkReply::NoError) {
        viewer->setPlainText(reply->errorString());
        return;
      }
      viewer->setPlainText(QString::fromUtf8(reply->readAll()));
      viewer->setFont(gCSettings.mOutLogFont);
      viewer->setWordWrapMode(QTextOption::NoWrap);
    });
    network->get(QNetworkRequest(velto::studio::changeLogAddress(mNames.at(i))));
  }
}

Update2::~Update2() {
  // Downloads still running are dropped with the dialog, unreported.
  for (QNetworkAccessManager* network : mNetworks) network->disconnect();
}

void Update2::on_bt_Skip_clicked() {
  // value() keeps the list at four entries, with empty strings for a missing second component.
  gCSettings.setPreviousVersion(
      {mNames.value(0), mVersions.value(0), mNames.value(1), mVersions.value(1)});
  reject();
}

void Update2::on_bt_Remind_clicked() {
  gCSettings.setPreviousVersion({QString(), QString()});
  reject();
}

void Update2::on_bt_Update_clicked() {
  gCSettings.setPreviousVersion({QString(), QString()});
  accept();
}
