#ifndef VELTO_TESTS_STUDIO_PREFERENCES_FIXTURE_HPP
#define VELTO_TESTS_STUDIO_PREFERENCES_FIXTURE_HPP

#include <QAbstractButton>
#include <QFontDatabase>
#include <QLineEdit>
#include <QStackedWidget>
#include <memory>

#include "platform/dialogs.hpp"
#include "preferences/v_settings.hpp"
#include "settings/c_settings.hpp"
#include "settings_fixture.hpp"

namespace preferences_fixture {

/// A program folder of its own, with or without the stable engine program
/// beside the front end; the window is made on demand, after the test has
/// stored what it should load.
struct Preferences {
  settings_fixture::ProgramFolder folder;
  dialogs::Script dialogs;
  std::unique_ptr<VSettings> window;

  explicit Preferences(bool stableEngine = true) {
    if (stableEngine) settings_fixture::writeFile(gCSettings.stableCommandLineTool(), "#!/bin/sh\n");
  }
  VSettings& open() {
    window = std::make_unique<VSettings>();
    return *window;
  }
  template <class T>
  T* child(const char* name) const {
    return window->findChild<T*>(QString::fromLatin1(name));
  }
  QLineEdit* edit(const char* name) const { return child<QLineEdit>(name); }
  QAbstractButton* button(const char* name) const { return child<QAbstractButton>(name); }
  int page() const { return child<QStackedWidget>("stackedSettings")->currentIndex(); }
};

/// Two font families of this system, so that a change of family shows.
inline QStringList twoFamilies() {
  const QStringList families = QFontDatabase::families();
  return families.size() < 2 ? QStringList{} : families.mid(0, 2);
}

}  // namespace preferences_fixture

#endif
