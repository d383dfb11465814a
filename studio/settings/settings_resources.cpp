#include "settings/settings_resources.hpp"

#include <QtGlobal>

// Outside every namespace, where the resource initialiser is declared.
void registerSettingsResources() { Q_INIT_RESOURCE(settings); }
