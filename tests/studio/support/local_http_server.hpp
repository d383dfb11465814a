#ifndef VELTO_TESTS_STUDIO_SUPPORT_LOCAL_HTTP_SERVER_HPP
#define VELTO_TESTS_STUDIO_SUPPORT_LOCAL_HTTP_SERVER_HPP

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QTcpServer>

namespace testing_support {

/// A small HTTP server on the loopback address, in the test's own event
/// loop: it answers GET requests from a table of paths, and holds those
/// it is told to hold without an answer.
class LocalHttpServer : public QObject {
  Q_OBJECT

 public:
  struct Reply {
    int status = 200;
    QByteArray body;
    bool hold = false;  ///< never answered
  };

  LocalHttpServer();
  /// "http://127.0.0.1:<port>/".
  QString base() const;

  /// Paths not in the table get 404.
  QMap<QString, Reply> replies;
  /// The paths asked for, decoded, in order.
  QStringList requested;

 signals:
  void didRequest(const QString& path);

 private:
  void answer(class QTcpSocket* socket);

  QTcpServer mServer;
};

}  // namespace testing_support

#endif
