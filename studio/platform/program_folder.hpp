#ifndef VELTO_STUDIO_PLATFORM_PROGRAM_FOLDER_HPP
#define VELTO_STUDIO_PLATFORM_PROGRAM_FOLDER_HPP

#include <QString>

namespace velto::studio {

/// The folder that holds the front end's program file, where the engines,
/// "velto.conf", the examples, the plotting program and the maintenance
/// program are looked for. Every consumer asks here, so one replacement
/// moves them all.
QString programFolder();

/// Makes `programFolder` return `folder` from now on; an empty text restores
/// the folder of the running program. For tests, which must not depend on
/// where their own program file lies.
void setProgramFolder(const QString& folder);

}  // namespace velto::studio

#endif
