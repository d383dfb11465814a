#ifndef VELTO_STUDIO_PLATFORM_DIALOGS_HPP
#define VELTO_STUDIO_PLATFORM_DIALOGS_HPP

// The one way the studio asks the user something through a standard dialog:
// a message box, an open or save file dialog, or an integer input. Code builds
// a Request and calls dialogs::ask; tests put a Script in place of the real
// dialogs, which records every request and gives the scripted answers.

#include <QList>
#include <QMessageBox>
#include <QString>

class QWidget;

namespace dialogs {

/// A button of a message box beyond the standard ones, such as "Open URL".
struct ExtraButton {
  QString text;
  QMessageBox::ButtonRole role = QMessageBox::ActionRole;
};

struct Request {
  enum class Kind { Message, OpenFile, SaveFile, Integer };
  Kind kind = Kind::Message;
  QWidget* parent = nullptr;
  Qt::WindowFlags flags;  ///< empty: the dialog's own
  QString title;          ///< window title, or the caption of a file dialog
  QString text;           ///< message, or the label of an integer input

  // Message box
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons = QMessageBox::Ok;
  QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
  QList<ExtraButton> extraButtons;

  // File dialogs
  QString path;  ///< start folder or suggested file
  QString filter;

  // Integer input
  int value = 0;
  int minimum = -2147483647;
  int maximum = 2147483647;
  int step = 1;

  static Request message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                         const QString& text, QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                         QMessageBox::StandardButton defaultButton = QMessageBox::NoButton,
                         Qt::WindowFlags flags = {});
  static Request openFile(QWidget* parent, const QString& caption, const QString& folder,
                          const QString& filter);
  static Request saveFile(QWidget* parent, const QString& caption, const QString& path,
                          const QString& filter);
  static Request integer(QWidget* parent, const QString& title, const QString& label, int value,
                         int minimum, int maximum, int step, Qt::WindowFlags flags = {});
};

struct Answer {
  /// Message box: the standard button pressed; NoButton when an extra one was.
  QMessageBox::StandardButton button = QMessageBox::NoButton;
  /// Message box: index into Request::extraButtons of the button pressed, else -1.
  int extraButton = -1;
  /// File dialogs: the chosen path; empty when cancelled.
  QString path;
  /// Integer input: whether it was accepted, and the value.
  bool accepted = false;
  int value = 0;

  static Answer pressed(QMessageBox::StandardButton button);
  static Answer pressedExtra(int index);
  static Answer chosen(const QString& path);
  static Answer entered(int value);
  static Answer cancelled() { return {}; }
};

/// Shows the dialog of the request, modally, and returns the user's answer.
class Provider {
 public:
  virtual ~Provider() = default;
  virtual Answer ask(const Request& request) = 0;
};

/// Asks through the provider in use: the platform's dialogs unless a Script
/// replaced them.
Answer ask(const Request& request);

/// For tests: while it lives, every request is recorded and answered from
/// `answers` in order (a cancelled answer when none is left).
class Script : public Provider {
 public:
  Script();
  ~Script() override;
  Script(const Script&) = delete;
  Script& operator=(const Script&) = delete;

  Answer ask(const Request& request) override;

  QList<Request> requests;
  QList<Answer> answers;

 private:
  Provider* previous;
};

}  // namespace dialogs

#endif
