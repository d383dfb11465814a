/*
 * Hands update checks to a backend and, when the application is about to quit, starts the
 * maintenance program if that was scheduled. An updater gets its backend once, at construction,
 * from the replaceable factory or, if that is empty, as the built-in class. Results return through
 * a callback that stores the updates and emits the signal. The process-wide switch is read when a
 * check or an exit run is requested, not at the launch itself.
 */
#include "platform/updater.hpp"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTimer>

namespace velto::studio {

namespace {

#ifdef VELTO_STUDIO_UPDATE_CHECK
bool switchedOn = true;
#else
bool switchedOn = false;
#endif

// No installer ships a maintenance program yet, so nothing can be asked: a
// check reports what the kit reports for a program it cannot start. The
// program itself is started only as the file the installer put there.
class InstallerBackend : public UpdaterBackend {
 public:
  void check(const QString&, Report report) override {
    // The zero timer puts the report off to the event loop, so `checkForUpdates` has returned
    // before the signal comes.
    QTimer::singleShot(0, [report] {
      Result result;
      result.hasError = true;
      report(result);
    });
  }
  void launch(const QString& program, const QStringList& arguments) override {
    if (QFileInfo(program).isFile()) QProcess::startDetached(program, arguments);
  }
};

Updater::BackendFactory& factory() {
  static Updater::BackendFactory made;
  return made;
}

}  // namespace

bool updateCheckSwitchedOn() { return switchedOn; }
void setUpdateCheckSwitchedOn(bool on) { switchedOn = on; }

QString maintenanceProgramName() {
#ifdef Q_OS_WIN
  return QStringLiteral("velto-updater.exe");
#else
  return QStringLiteral("velto-updater");
#endif
}

// The application object must exist by now: its `aboutToQuit` signal triggers the launch.
Updater::Updater(const QString& maintenanceProgram, QObject* parent)
    : QObject(parent),
      mProgram(maintenanceProgram),
      mBackend(factory() ? factory()() : std::make_unique<InstallerBackend>()) {
  connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
          &Updater::launchScheduled);
}

Updater::~Updater() = default;

QList<UpdateInfo> Updater::updateInfo() const { return mUpdates; }

void Updater::setBackendFactory(BackendFactory made) { factory() = std::move(made); }

bool Updater::checkForUpdates() {
  if (!updateCheckSwitchedOn()) return false;
  // The report may come after this updater is deleted; the guarded pointer is null then and the
  // result is dropped.
  QPointer<Updater> self(this);
  mBackend->check(mProgram, [self](const UpdaterBackend::Result& result) {
    if (!self) return;
    if (result.hasUpdates) self->mUpdates = result.updates;
    emit self->checkUpdatesDone(result.hasUpdates, result.hasError);
  });
  return true;
}

void Updater::runUpdaterOnExit() { runUpdaterOnExit({QStringLiteral("--updater")}); }

void Updater::runUpdaterOnExit(const QStringList& arguments) {
  if (!updateCheckSwitchedOn()) return;
  mArguments = arguments;
  mScheduled = true;
}

void Updater::launchScheduled() {
  if (!mScheduled) return;
  mScheduled = false;
  mBackend->launch(mProgram, mArguments);
}

}  // namespace velto::studio
