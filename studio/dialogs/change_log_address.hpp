#ifndef VELTO_STUDIO_DIALOGS_CHANGE_LOG_ADDRESS_HPP
#define VELTO_STUDIO_DIALOGS_CHANGE_LOG_ADDRESS_HPP

#include <QString>
#include <QUrl>

namespace velto::studio {

/// Where a component's release notes lie on the product's web host: the
/// change-log base address, the component's name and "-changelog.txt".
QUrl changeLogAddress(const QString& component);

/// For tests: puts `base` (ending in "/") in place of the web host's
/// address; an empty text restores it.
void setChangeLogBase(const QString& base);

}  // namespace velto::studio

#endif
