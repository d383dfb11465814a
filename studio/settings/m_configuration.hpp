#ifndef VELTO_STUDIO_SETTINGS_M_CONFIGURATION_HPP
#define VELTO_STUDIO_SETTINGS_M_CONFIGURATION_HPP

#include <QMap>
#include <QObject>
#include <QVariant>
#include <memory>

class QSettings;

/// The feature switches, read once at start-up from "velto.conf" beside the
/// program; unlike the preferences they are set by the installation.
class MConfiguration : public QObject {
  Q_OBJECT

 public:
  /// Switch 1: the data-import preferences give their stored values.
  static constexpr int kImportDataVisible = 1;

  explicit MConfiguration(QObject* parent = nullptr);
  ~MConfiguration() override;

  /// Opens the switch file of the program folder and reads every switch; a
  /// missing or unreadable file leaves each switch at its default.
  void load();
  /// Reads every switch from the open file; nothing while none is open.
  void readSwitches();

  std::unique_ptr<QSettings> mConfigurationStore;
  /// Switch number to value. Looked up with operator[], so asking for a
  /// number not read inserts an empty entry.
  QMap<int, QVariant> mSwitches;
};

extern MConfiguration gMConfiguration;

#endif
