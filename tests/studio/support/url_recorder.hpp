#ifndef VELTO_TESTS_STUDIO_SUPPORT_URL_RECORDER_HPP
#define VELTO_TESTS_STUDIO_SUPPORT_URL_RECORDER_HPP

#include <QList>
#include <QObject>
#include <QUrl>

namespace testing_support {

/// Takes the addresses the studio would open in a browser, a mail program
/// or a file viewer, so that no test reaches one: while it lives it is the
/// handler of "https", "http", "mailto" and "file" (slot "record").
class UrlRecorder : public QObject {
  Q_OBJECT

 public:
  UrlRecorder();
  ~UrlRecorder() override;

  QList<QUrl> urls;

 public slots:
  void record(const QUrl& url);
};

}  // namespace testing_support

#endif
