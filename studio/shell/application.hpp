#ifndef VELTO_STUDIO_SHELL_APPLICATION_HPP
#define VELTO_STUDIO_SHELL_APPLICATION_HPP

#include <QApplication>
#include <QString>

/// The front end's application object: passes on the platform's requests to
/// open a file.
class Application : public QApplication {
  Q_OBJECT

 public:
  Application(int& argc, char** argv);

 signals:
  void do_open(const QString& fileName);

 protected:
  bool event(QEvent* event) override;
};

#endif
