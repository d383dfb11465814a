#ifndef VELTO_TESTS_STUDIO_SUPPORT_SCRIPTED_UPDATES_HPP
#define VELTO_TESTS_STUDIO_SUPPORT_SCRIPTED_UPDATES_HPP

// The update check with a scripted backend in place of the maintenance
// program: checks report what the test lists, and what would be started at
// exit is recorded, never started.

#include <QPair>
#include <QStringList>
#include <QTimer>
#include <memory>

#include "platform/updater.hpp"

namespace testing_support {

using velto::studio::UpdateInfo;
using velto::studio::UpdaterBackend;

/// `names` as updates to version "2.<i>" (i counted from 1).
inline QList<UpdateInfo> updates(const QStringList& names) {
  QList<UpdateInfo> list;
  for (int i = 0; i < names.size(); ++i)
    list.append({names.at(i), QVersionNumber(2, i + 1), 1000});
  return list;
}

/// While it lives, the check is switched on (or as given) and every updater
/// gets a scripted backend.
class ScriptedUpdates {
 public:
  explicit ScriptedUpdates(bool switchedOn = true)
      : mWasOn(velto::studio::updateCheckSwitchedOn()) {
    velto::studio::setUpdateCheckSwitchedOn(switchedOn);
    velto::studio::Updater::setBackendFactory(
        [this] { return std::make_unique<Backend>(this); });
  }
  ~ScriptedUpdates() {
    velto::studio::Updater::setBackendFactory({});
    velto::studio::setUpdateCheckSwitchedOn(mWasOn);
  }
  ScriptedUpdates(const ScriptedUpdates&) = delete;
  ScriptedUpdates& operator=(const ScriptedUpdates&) = delete;

  /// Every check reports this.
  void report(bool hasUpdates, bool hasError, const QList<UpdateInfo>& found = {}) {
    result = {hasUpdates, hasError, found};
  }

  /// Whether every check started has reported, and its report was handled.
  bool allReported() const { return *mReported == checked.size(); }

  UpdaterBackend::Result result;
  int backends = 0;
  QStringList checked;  ///< the maintenance program of each check
  QList<QPair<QString, QStringList>> launches;

 private:
  class Backend : public UpdaterBackend {
   public:
    explicit Backend(ScriptedUpdates* script) : mScript(script) { ++script->backends; }
    void check(const QString& program, Report report) override {
      mScript->checked << program;
      const Result result = mScript->result;
      QTimer::singleShot(0, [report, result, reported = mScript->mReported] {
        report(result);
        ++*reported;
      });
    }
    void launch(const QString& program, const QStringList& arguments) override {
      mScript->launches.append({program, arguments});
    }

   private:
    ScriptedUpdates* mScript;
  };

  bool mWasOn;
  // Shared with the reports still queued, which may outlive the script.
  std::shared_ptr<int> mReported = std::make_shared<int>(0);
};

}  // namespace testing_support

#endif
