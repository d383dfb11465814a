#ifndef VELTO_STUDIO_DIALOGS_UPDATE_HPP
#define VELTO_STUDIO_DIALOGS_UPDATE_HPP

#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class Update;
}
class QNetworkAccessManager;
class QNetworkReply;

/// Offers the update of one component with its release notes, downloaded
/// while the dialog is open. Accepted: update now.
class Update : public QDialog {
  Q_OBJECT

 public:
  Update(const QString& name, const QString& version, QWidget* parent = nullptr);
  ~Update() override;

  std::unique_ptr<Ui::Update> ui;

 private slots:
  void on_bt_Skip_clicked();
  void on_bt_Remind_clicked();
  void on_bt_Update_clicked();

 private:
  void showReply(QNetworkReply* reply);

  QString mName;
  QString mVersion;
  QNetworkAccessManager* mNetwork;
};

#endif
