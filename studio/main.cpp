// velto-studio: the front end's program. The settings store gave the
// application its name and version before main; the main window follows.
#include <QApplication>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  return 0;
}
