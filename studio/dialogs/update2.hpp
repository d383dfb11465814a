#ifndef VELTO_STUDIO_DIALOGS_UPDATE2_HPP
#define VELTO_STUDIO_DIALOGS_UPDATE2_HPP

#include <QDialog>
#include <QList>
#include <QStringList>
#include <memory>

namespace Ui {
class Update2;
}
class QNetworkAccessManager;

/// Offers the updates of two components, one tab of release notes each.
/// Accepted: update now.
class Update2 : public QDialog {
  Q_OBJECT

 public:
  Update2(const QStringList& names, const QStringList& versions, QWidget* parent = nullptr);
  ~Update2() override;

  std::unique_ptr<Ui::Update2> ui;

 private slots:
  void on_bt_Skip_clicked();
  void on_bt_Remind_clicked();
  void on_bt_Update_clicked();

 private:
  QStringList mNames;
  QStringList mVersions;
  QList<QNetworkAccessManager*> mNetworks;
};

#endif
