#include "dialogs/change_log_address.hpp"

#include "addresses.hpp"

namespace velto::studio {

namespace {

QString& replacement() {
  static QString base;
  return base;
}

}  // namespace

QUrl changeLogAddress(const QString& component) {
  const QString base =
      replacement().isEmpty() ? QString::fromLatin1(addresses::changelog_base) : replacement();
  // The base already holds a path, so no name can move the request to
  // another host.
  return QUrl(base + component + QStringLiteral("-changelog.txt"), QUrl::TolerantMode);
}

void setChangeLogBase(const QString& base) { replacement() = base; }

}  // namespace velto::studio
