#ifndef VELTO_STUDIO_PLATFORM_RESOURCE_LINES_HPP
#define VELTO_STUDIO_PLATFORM_RESOURCE_LINES_HPP

#include <QString>
#include <QStringList>

namespace velto::studio {

/// The entries of a compiled-in text list: one per non-empty line, trimmed at
/// both ends and decoded as UTF-8, in file order; none when it cannot be
/// opened.
QStringList resourceLines(const QString& path);

}  // namespace velto::studio

#endif
