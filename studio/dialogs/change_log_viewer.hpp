#ifndef VELTO_STUDIO_DIALOGS_CHANGE_LOG_VIEWER_HPP
#define VELTO_STUDIO_DIALOGS_CHANGE_LOG_VIEWER_HPP

#include <QTextBrowser>

/// The read-only view of one component's release notes on a tab of Update2.
class ChangeLogViewer : public QTextBrowser {
  Q_OBJECT

 public:
  explicit ChangeLogViewer(QWidget* parent = nullptr) : QTextBrowser(parent) {}
};

#endif
