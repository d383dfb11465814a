#ifndef VELTO_STUDIO_SETTINGS_SETTINGS_RESOURCES_HPP
#define VELTO_STUDIO_SETTINGS_SETTINGS_RESOURCES_HPP

/// Registers the compiled-in ":/strings/" texts; a second call has no effect.
/// Called by the settings objects, which are built before `main`, and keeps a
/// static build from dropping the resource bundle.
void registerSettingsResources();

#endif
