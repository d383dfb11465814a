// velto-studio: the front end's program. The settings store gave the
// application its name and version before main.
#include <memory>

#include "platform/dark_style.hpp"
#include "settings/c_settings.hpp"
#include "settings/m_configuration.hpp"
#include "settings/m_settings.hpp"
#include "shell/application.hpp"
#include "shell/main_window.hpp"

int main(int argc, char** argv) {
  Application application(argc, argv);
  gMConfiguration.load();
  gMSettings.readConfiguration();
  if (gCSettings.darkMode()) QApplication::setStyle(new DarkStyle);

  auto window = std::make_unique<MainWindow>();
  // A later start hands its file to the running instance and ends unseen.
  if (window->checkSingleInstance()) return 0;

  emit gCSettings.do_apply();
  emit gCSettings.do_checkCommandLineTool();
  emit window->do_open(MainWindow::fileArgument());
  window->show();
  return QApplication::exec();
}
