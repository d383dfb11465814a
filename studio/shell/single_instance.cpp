/*
 * Passes one message per connection: send() writes its bytes and disconnects, and that disconnect
 * marks the message as complete. On the receiving side on_newConnection() wires up each socket,
 * on_readyRead() gathers its bytes in a property, and finish() emits them as one readyRead signal.
 * Since listen() removes an existing socket of the same name, a start has to try send() first and
 * listen only when that returns false.
 */
#include "shell/single_instance.hpp"

#include <QDebug>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

namespace {

// Milliseconds for each single wait: connecting, writing and disconnecting may each take this
// long.
constexpr int kWait = 30000;
// What a connection delivered so far, kept on the connection itself.
constexpr const char* kReceived = "veltoReceived";
constexpr const char* kDone = "veltoDone";

}  // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {
  connect(&mServer, &QLocalServer::newConnection, this, &SingleInstance::on_newConnection);
}

SingleInstance::~SingleInstance() {
  mServer.close();
  qDebug() << "Connection closed";
}

QString SingleInstance::serverPath(const QString& name) {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  return folder.isEmpty() ? name : QDir(folder).filePath(name);
}

bool SingleInstance::send(const QString& name, const QStringList& arguments) {
  QLocalSocket socket;
  const QString path = serverPath(name);
  socket.connectToServer(path, QIODevice::ReadWrite);
  qDebug() << "Conecting to server " << path;
  if (!socket.waitForConnected(kWait)) {
    qDebug() << "Error : " << socket.errorString();
    return false;
  }
  const QByteArray bytes = arguments.join(QLatin1Char(',')).toUtf8();
  qDebug() << "Sending Arguments to server : " << bytes;
  socket.write(bytes);
  socket.waitForBytesWritten(kWait);
  socket.disconnectFromServer();
  // The disconnect may already be complete here; only a socket still closing is waited for.
  if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(kWait);
  return true;
}

void SingleInstance::listen(const QString& name) {
  const QString path = serverPath(name);
  // A socket file left behind by a crashed process would otherwise make listen() fail.
  QLocalServer::removeServer(path);
  // Only the owner may connect: the socket file admits the user alone.
  mServer.setSocketOptions(QLocalServer::UserAccessOption);
  mServer.listen(path);
  qDebug() << "start listening";
}

void SingleInstance::on_newConnection() {
  qDebug() << "New Connection";
  while (QLocalSocket* connection = mServer.nextPendingConnection()) {
    mCurrentConnection = connection;
    connect(connection, &QLocalSocket::readyRead, this, &SingleInstance::on_readyRead);
    // The sender closes the connection after writing: what it sent is whole then.
    connect(connection, &QLocalSocket::disconnected, this,
            [this, connection] { finish(connection); });
    // Bytes that arrived before the connect above raised no signal here, so they are fetched by
    // hand.
    if (connection->bytesAvailable() > 0) on_readyRead();
    // Likewise for a sender that has already gone; finish() tolerates being reached twice.
    if (connection->state() == QLocalSocket::UnconnectedState) finish(connection);
  }
}

void SingleInstance::on_readyRead() {
  auto* connection = qobject_cast<QLocalSocket*>(sender());
  // In the direct call from on_newConnection() the sender is the server, so the cast gives null
  // and the socket just accepted is used.
  if (!connection) connection = mCurrentConnection;
  if (!connection) return;
  connection->setProperty(kReceived,
                          connection->property(kReceived).toByteArray() + connection->readAll());
}

void SingleInstance::finish(QLocalSocket* connection) {
  if (connection->property(kDone).toBool()) return;
  connection->setProperty(kDone, true);
  const QByteArray bytes = connection->property(kReceived).toByteArray() + connection->readAll();
  if (mCurrentConnection == connection) mCurrentConnection = nullptr;
  // Deletion is deferred because this may run inside the socket's own disconnected signal.
  connection->deleteLater();
  emit readyRead(QString::fromUtf8(bytes));
}
