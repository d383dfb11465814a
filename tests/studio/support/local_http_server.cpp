/*
 * Answers HTTP requests on a free local port with replies a test has set by path. Each connection
 * collects its bytes until the head is complete; the path is then recorded and announced before
 * any reply is sent. A path without a reply gets 404, and a held one gets no answer while its
 * connection stays open.
 */
#include "support/local_http_server.hpp"

#include <QHostAddress>
#include <QTcpSocket>
#include <QUrl>

namespace testing_support {

LocalHttpServer::LocalHttpServer() {
  mServer.listen(QHostAddress::LocalHost);
  connect(&mServer, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket* socket = mServer.nextPendingConnection()) {
      connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
      connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
  });
}

QString LocalHttpServer::base() const {
  return QStringLiteral("http://127.0.0.1:%1/").arg(mServer.serverPort());
}

void LocalHttpServer::answer(QTcpSocket* socket) {
  // A head may come in several pieces, so the bytes so far are kept on the socket itself.
  const QByteArray request = socket->property("request").toByteArray() + socket->readAll();
  socket->setProperty("request", request);
  if (!request.contains("\r\n\r\n")) return;  // the head is not complete yet
  // "GET /path HTTP/1.1"
  const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
  const QString path = QUrl::fromPercentEncoding(words.value(1));
  requested << path;
  emit didRequest(path);
  const Reply reply = replies.value(path, Reply{404, "not found", false});
  if (reply.hold) return;
  QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Status\r\n";
  head += "Content-Type: text/plain; charset=utf-8\r\n";
  head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
  head += "Connection: close\r\n\r\n";
  socket->write(head + reply.body);
  // Closes only after the pending bytes are written.
  socket->disconnectFromHost();
}

}  // namespace testing_support
