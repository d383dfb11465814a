#include "settings/m_configuration.hpp"

#include <QSettings>

#include "platform/program_folder.hpp"

MConfiguration::MConfiguration(QObject* parent) : QObject(parent) {}

MConfiguration::~MConfiguration() = default;

void MConfiguration::load() {
  const QString path = velto::studio::programFolder() + "/velto.conf";
  mConfigurationStore = std::make_unique<QSettings>(path, QSettings::IniFormat);
  readSwitches();
}

void MConfiguration::readSwitches() {
  if (!mConfigurationStore) return;
  // A key without group stands in the file's general section; Qt turns its
  // text into a bool ("", "0" and "false" in any case are false).
  mSwitches[kImportDataVisible] =
      mConfigurationStore->value("Settings.ImportData.Visible", false).toBool();
}
