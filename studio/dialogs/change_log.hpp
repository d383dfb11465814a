#ifndef VELTO_STUDIO_DIALOGS_CHANGE_LOG_HPP
#define VELTO_STUDIO_DIALOGS_CHANGE_LOG_HPP

#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class ChangeLog;
}

/// A read-only text window: the front end's release notes, or a given text
/// (a run's iteration history) titled "Iteration History".
class ChangeLog : public QDialog {
  Q_OBJECT

 public:
  explicit ChangeLog(QWidget* parent = nullptr);
  explicit ChangeLog(QWidget* parent, const QString& text);
  explicit ChangeLog(const QString& text);
  ~ChangeLog() override;

  std::unique_ptr<Ui::ChangeLog> ui;

 private:
  void showText(const QString& text);
};

#endif
