#ifndef VELTO_STUDIO_SHELL_SINGLE_INSTANCE_HPP
#define VELTO_STUDIO_SHELL_SINGLE_INSTANCE_HPP

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>

class QLocalSocket;

/// The link between the running instance and a later start of the program:
/// a local server that a later start connects to and writes its file
/// argument into. The socket lies in the user's private runtime folder and
/// admits the same user only, so starts of other users neither reach this
/// instance nor collide with it.
class SingleInstance : public QObject {
  Q_OBJECT

 public:
  explicit SingleInstance(QObject* parent = nullptr);
  ~SingleInstance() override;

  /// The socket's path for the server `name`: in the runtime folder.
  static QString serverPath(const QString& name);
  /// Hands `arguments`, joined with ",", to the server `name`; true when it
  /// accepted the connection within 30 s.
  bool send(const QString& name, const QStringList& arguments);
  /// Makes this instance the server `name`.
  void listen(const QString& name);

  QLocalServer& server() { return mServer; }

 signals:
  void readyRead(const QString& vBuffer);

 public slots:
  void on_newConnection();
  void on_readyRead();

 private:
  /// Hands on what a connection delivered, once, and lets it go.
  void finish(QLocalSocket* connection);

  QLocalServer mServer;
  QLocalSocket* mCurrentConnection = nullptr;
};

#endif
