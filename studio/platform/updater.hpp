#ifndef VELTO_STUDIO_PLATFORM_UPDATER_HPP
#define VELTO_STUDIO_PLATFORM_UPDATER_HPP

// The update check: asks the installer's maintenance program which installed
// components have updates, and runs that program when the front end ends.
// The asking is done by a backend; builds without an installer keep the
// check switched off (CMake option VELTO_STUDIO_UPDATE_CHECK), and then
// nothing is asked, fetched or started.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVersionNumber>
#include <functional>
#include <memory>

namespace velto::studio {

/// Whether this build checks for updates.
bool updateCheckSwitchedOn();
/// For tests: switches the check on or off for this process.
void setUpdateCheckSwitchedOn(bool on);

/// The maintenance program's file name beside the front end.
QString maintenanceProgramName();

/// One available update of an installed component.
struct UpdateInfo {
  QString name;
  QVersionNumber version;
  quint64 size = 0;
};

/// What asks the maintenance program and starts it.
class UpdaterBackend {
 public:
  struct Result {
    bool hasUpdates = false;
    bool hasError = false;
    QList<UpdateInfo> updates;
  };
  using Report = std::function<void(const Result&)>;

  virtual ~UpdaterBackend() = default;
  /// Starts a check of the maintenance program `program`; `report` is called
  /// once, later, on the GUI thread.
  virtual void check(const QString& program, Report report) = 0;
  /// Starts `program` with `arguments`, detached, as the front end ends.
  virtual void launch(const QString& program, const QStringList& arguments) = 0;
};

/// One update check and what to run at exit. Every check of the main window
/// makes a new one.
class Updater : public QObject {
  Q_OBJECT

 public:
  /// `maintenanceProgram`: the maintenance program's full path.
  Updater(const QString& maintenanceProgram, QObject* parent = nullptr);
  ~Updater() override;

  /// The updates found by the last check that reported some.
  QList<UpdateInfo> updateInfo() const;

  /// Makes the backends of the updaters built from now on; an empty function
  /// restores the built-in one. For tests.
  using BackendFactory = std::function<std::unique_ptr<UpdaterBackend>()>;
  static void setBackendFactory(BackendFactory factory);

 public slots:
  /// Starts a check in the background; false when none was started (the
  /// check is switched off).
  bool checkForUpdates();
  /// Runs the maintenance program with "--updater" when the program ends.
  void runUpdaterOnExit();
  /// The same with `arguments` in place of "--updater".
  void runUpdaterOnExit(const QStringList& arguments);

 signals:
  void checkUpdatesDone(bool hasUpdates, bool hasError);

 private:
  void launchScheduled();

  QString mProgram;
  std::unique_ptr<UpdaterBackend> mBackend;
  QList<UpdateInfo> mUpdates;
  QStringList mArguments;
  bool mScheduled = false;
};

}  // namespace velto::studio

#endif
