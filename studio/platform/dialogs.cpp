/*
 * Sends every question for the user through one replaceable Provider. A caller builds a Request
 * with one of its factories and passes it to ask, which forwards it to `current`. That is
 * Platform, which opens real Qt dialogs, unless a Script is alive, which records the request and
 * replies from a prepared list. Each Answer factory here fills only the fields of its kind, so a
 * caller must read the field that fits its request.
 */
#include "platform/dialogs.hpp"

#include <QAbstractButton>
#include <QFileDialog>
#include <QInputDialog>
#include <QPushButton>

namespace dialogs {
namespace {

class Platform : public Provider {
 public:
  Answer ask(const Request& request) override {
    switch (request.kind) {
      case Request::Kind::Message:
        return message(request);
      case Request::Kind::OpenFile:
        // A cancelled file dialog gives an empty path, and callers have to test for that.
        return Answer::chosen(QFileDialog::getOpenFileName(request.parent, request.title,
                                                           request.path, request.filter));
      case Request::Kind::SaveFile:
        return Answer::chosen(QFileDialog::getSaveFileName(request.parent, request.title,
                                                           request.path, request.filter));
      case Request::Kind::Integer: {
        bool ok = false;
        const int value =
            QInputDialog::getInt(request.parent, request.title, request.text, request.value,
                                 request.minimum, request.maximum, request.step, &ok, request.flags);
        // The value cannot tell a cancel from an entry, since getInt then returns the initial
        // value; only `ok` can.
        return ok ? Answer::entered(value) : Answer::cancelled();
      }
    }
    return Answer::cancelled();
  }

 private:
  static Answer message(const Request& request) {
    // Zero flags mean that the caller has no wish, and a dialog of fixed size is used.
    QMessageBox box(request.icon, request.title, request.text, request.buttons, request.parent,
                    request.flags ? request.flags
                                  : Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    // Without a choice QMessageBox picks the default button itself.
    if (request.defaultButton != QMessageBox::NoButton) box.setDefaultButton(request.defaultButton);
    QList<QPushButton*> extras;
    for (const ExtraButton& extra : request.extraButtons)
      extras.append(box.addButton(extra.text, extra.role));
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    // Buttons are compared by pointer. A standard button is not in the list, which gives -1 and
    // leads to the standardButton lookup.
    const int extra = extras.indexOf(qobject_cast<QPushButton*>(clicked));
    if (extra >= 0) return Answer::pressedExtra(extra);
    return Answer::pressed(box.standardButton(clicked));
  }
};

Platform platform;
// Not owned and not locked: it points to the static Platform or to a living Script that put itself
// here.
Provider* current = &platform;

}  // namespace

Request Request::message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                         const QString& text, QMessageBox::StandardButtons buttons,
                         QMessageBox::StandardButton defaultButton, Qt::WindowFlags flags) {
  Request r;
  r.kind = Kind::Message;
  r.parent = parent;
  r.icon = icon;
  r.title = title;
  r.text = text;
  r.buttons = buttons;
  r.defaultButton = defaultButton;
  r.flags = flags;
  return r;
}

Request Request::openFile(QWidget* parent, const QString& caption, const QString& folder,
                          const QString& filter) {
  Request r;
  r.kind = Kind::OpenFile;
  r.parent = parent;
  r.title = caption;
  r.path = folder;
  r.filter = filter;
  return r;
}

Request Request::saveFile(QWidget* parent, const QString& caption, const QString& path,
                          const QString& filter) {
  // The path shares the field of the start folder, but may end in a proposed file name, which the
  // save dialog then offers.
  Request r = openFile(parent, caption, path, filter);
  r.kind = Kind::SaveFile;
  return r;
}

Request Request::integer(QWidget* parent, const QString& title, const QString& label, int value,
                         int minimum, int maximum, int step, Qt::WindowFlags flags) {
  Request r;
  r.kind = Kind::Integer;
  r.parent = parent;
  r.title = title;
  // The label of the input field travels in `text`, where a message keeps its body.
  r.text = label;
  r.value = value;
  r.minimum = minimum;
  r.maximum = maximum;
  r.step = step;
  r.flags = flags;
  return r;
}

Answer Answer::pressed(QMessageBox::StandardButton button) {
  Answer a;
  a.button = button;
  return a;
}

Answer Answer::pressedExtra(int index) {
  Answer a;
  a.extraButton = index;
  return a;
}

Answer Answer::chosen(const QString& path) {
  Answer a;
  a.path = path;
  return a;
}

Answer Answer::entered(int value) {
  Answer a;
  // Marks the entry as real, so that an entered 0 differs from a cancelled dialog.
  a.accepted = true;
  a.value = value;
  return a;
}

Answer ask(const Request& request) { return current->ask(request); }

// The initialiser saves the old provider before the body replaces it; the other way round it would
// be lost.
Script::Script() : previous(current) { current = this; }

// Scripts must end in the reverse order of their creation. With a second one inside a first, the
// inner restores the outer, and the outer restores Platform.
Script::~Script() { current = previous; }

Answer Script::ask(const Request& request) {
  // Recorded even when no answer is left, so the list shows each question asked.
  requests.append(request);
  // Answers are used up from the front. Once they run out each question counts as cancelled, and
  // no real dialog opens.
  return answers.isEmpty() ? Answer::cancelled() : answers.takeFirst();
}

}  // namespace dialogs
