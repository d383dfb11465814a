#ifndef VELTO_STUDIO_DIALOGS_CHANGE_LOG_BASE_HPP
#define VELTO_STUDIO_DIALOGS_CHANGE_LOG_BASE_HPP

#include <QDialog>
#include <memory>

namespace Ui {
class ChangeLogBase;
}

/// The engine's release notes: runs the configured engine with
/// "--changelog" and shows what it prints on standard output.
class ChangeLogBase : public QDialog {
  Q_OBJECT

 public:
  explicit ChangeLogBase(QWidget* parent = nullptr);
  ~ChangeLogBase() override;

  /// How long the constructor waits for the engine, in milliseconds; an
  /// engine still running then is killed. Tests lower it.
  static int engineWait;

  std::unique_ptr<Ui::ChangeLogBase> ui;
};

#endif
