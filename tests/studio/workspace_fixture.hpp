#ifndef VELTO_TESTS_STUDIO_WORKSPACE_FIXTURE_HPP
#define VELTO_TESTS_STUDIO_WORKSPACE_FIXTURE_HPP

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QString>

#include "document/workspace.hpp"

namespace workspace_fixture {

/// Deletes the windows whose deletion a close has scheduled.
inline void settle() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

inline QByteArray contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

/// Document windows hosted as sub-windows of a bare document area, the way
/// the main window hosts them.
class Host {
 public:
  Host() { mArea.resize(900, 650); }

  Workspace* add() {
    auto* window = new Workspace;
    mArea.addSubWindow(window);
    return window;
  }

  /// A new window given `path` as the main window gives it a file: closed
  /// again when the file cannot be loaded. Null then.
  Workspace* open(const QString& path) {
    Workspace* window = add();
    if (window->on_open(path)) return window;
    window->on_close();
    settle();
    return nullptr;
  }

  int windows() const { return int(mArea.subWindowList().size()); }
  QMdiArea& area() { return mArea; }

 private:
  QMdiArea mArea;
};

}  // namespace workspace_fixture

#endif
