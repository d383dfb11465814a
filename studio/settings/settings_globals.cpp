// The settings globals live in one translation unit so that they are built in
// this order before `main` (each uses the ones above it) and destroyed in the
// reverse order at exit. The data-import model comes after `gMSettings`,
// its controller after `gCSettings`.
#include "import/c_import.hpp"
#include "import/m_import.hpp"
#include "settings/c_settings.hpp"
#include "settings/m_configuration.hpp"
#include "settings/m_settings.hpp"

MConfiguration gMConfiguration;
MSettings gMSettings;
MImport gMImport;
CSettings gCSettings;
CImport gCImport;
