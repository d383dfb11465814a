#ifndef VELTO_STUDIO_PLOTS_SAVE_ALL_WAIT_HPP
#define VELTO_STUDIO_PLOTS_SAVE_ALL_WAIT_HPP

#include <QString>
#include <QWidget>
#include <memory>

namespace Ui {
class SaveAllWait;
}
class SvgRender;
class WaitingSpinnerWidget;

/// The small frameless window shown while every plot page is written into
/// one PDF: "Saving Plots", a turning spinner and the progress ("3 of 12").
/// It keeps the window it belongs to disabled meanwhile.
class SaveAllWait : public QWidget {
 public:
  explicit SaveAllWait(QWidget* parent = nullptr);
  ~SaveAllWait() override;

  /// Turns the spinner, disables the parent and shows the window.
  void start();
  /// Stops the spinner, enables the parent and closes the window.
  void stop();
  void showProgress(const QString& text);
  WaitingSpinnerWidget* spinner() const { return mSpinner; }

 private:
  std::unique_ptr<Ui::SaveAllWait> form;
  WaitingSpinnerWidget* mSpinner;
};

/// Writes every page of `pages` into the one PDF `path` while a wait window
/// on `window` shows the progress; whether the file was written.
bool saveAllPagesWaiting(QWidget* window, SvgRender& pages, const QString& path);

#endif
