/*
 * Turns the platform's file-open events into the do_open signal, then lets normal event handling
 * continue.
 */
#include "shell/application.hpp"

#include <QFileOpenEvent>

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::event(QEvent* event) {
  if (event->type() == QEvent::FileOpen)
    emit do_open(static_cast<QFileOpenEvent*>(event)->file());
  return QApplication::event(event);
}
