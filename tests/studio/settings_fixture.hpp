#ifndef VELTO_TESTS_STUDIO_SETTINGS_FIXTURE_HPP
#define VELTO_TESTS_STUDIO_SETTINGS_FIXTURE_HPP

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <memory>

#include "platform/program_folder.hpp"
#include "settings/m_configuration.hpp"
#include "settings/m_settings.hpp"

namespace settings_fixture {

// The settings tests clear the per-user store; they run only where the test
// runner gave them a configuration folder of their own.
inline bool storeIsPrivate() {
  const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  return !config.isEmpty() && QSettings().fileName().startsWith(QDir(config).absolutePath());
}

inline constexpr const char* kPrivateStoreNeeded =
    "run through ctest, which gives the test a fresh XDG_CONFIG_HOME";

// Another store object on the same file shares its pending values in process,
// so this empties what `gMSettings` reads.
inline void clearStore() { QSettings().clear(); }

inline bool writeFile(const QString& path, const QByteArray& content) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

/// A program folder of its own, with or without the data-import switch on
/// in its "velto.conf", made the program folder and read as at start-up.
class ProgramFolder {
 public:
  explicit ProgramFolder(bool importDataVisible = false) {
    writeFile(mFolder.filePath("velto.conf"), importDataVisible
                                                  ? "Settings.ImportData.Visible=true\n"
                                                  : "Settings.ImportData.Visible=false\n");
    velto::studio::setProgramFolder(mFolder.path());
    gMConfiguration.load();
    gMSettings.readConfiguration();
  }
  ~ProgramFolder() { velto::studio::setProgramFolder(QString()); }
  ProgramFolder(const ProgramFolder&) = delete;
  ProgramFolder& operator=(const ProgramFolder&) = delete;

  QString filePath(const QString& name) const { return mFolder.filePath(name); }

 private:
  QTemporaryDir mFolder;
};

}  // namespace settings_fixture

#endif
