/*
 * Looks suffixes up in one table, from which both the lone suffix and the dialog filter are built.
 */
#include "plots/plot_file_types.hpp"

#include <array>

namespace {

// Positions are the stored setting's values, so new types go at the end.
constexpr std::array<const char*, 4> kTypes{".pdf", ".png", ".jpg", ".svg"};

int known(int index) { return index >= 0 && index < static_cast<int>(kTypes.size()) ? index : 0; }

}  // namespace

QString plotFileType(int index) { return QString::fromLatin1(kTypes[known(index)]); }

QString plotFileFilter(int preferred) {
  const int first = known(preferred);
  QString filter = QStringLiteral("Images ( *") + kTypes[first];
  for (int i = 0; i < static_cast<int>(kTypes.size()); ++i)
    if (i != first) filter += QStringLiteral(" *") + kTypes[i];
  return filter + ")";
}
