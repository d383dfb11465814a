/*
 * Draws with Fusion under a dark palette. standardPalette and polish both take that palette from
 * darkPalette, which starts from Fusion's own colours and overrides them line by line from a text
 * resource. A colour the text does not set stays Fusion's. Nothing is cached: each call reads the
 * text again.
 */
#include "platform/dark_style.hpp"

#include <QDebug>
#include <QFile>
#include <QMetaEnum>
#include <QStyleFactory>

#include <memory>

// The proxy style takes ownership of the Fusion style passed to it.
DarkStyle::DarkStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

QPalette DarkStyle::standardPalette() const { return darkPalette(); }

void DarkStyle::polish(QPalette& palette) { palette = darkPalette(); }

QPalette DarkStyle::darkPalette() {
  // Each line: a colour role, or a colour group and a role, then the colour
  // name; a role without group sets it in every group.
  const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
  QPalette palette = fusion->standardPalette();
  QFile file(QStringLiteral(":/dark_style/palette.txt"));
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    qWarning() << "Dark style: cannot read" << file.fileName();
    return palette;
  }
  const QMetaEnum groups = QMetaEnum::fromType<QPalette::ColorGroup>();
  const QMetaEnum roles = QMetaEnum::fromType<QPalette::ColorRole>();
  while (!file.atEnd()) {
    // Simplifying removes the line end and shrinks runs of blanks, so the split below gives no
    // empty fields.
    const QString line = QString::fromUtf8(file.readLine()).simplified();
    if (line.isEmpty()) continue;
    const QStringList fields = line.split(QLatin1Char(' '));
    const qsizetype n = fields.size();
    // Two fields carry no group to look up, so the group counts as good. Any number other than two
    // or three leaves roleOk false and the line is reported.
    bool groupOk = n == 2, roleOk = false;
    int group = -1, role = -1;
    if (n == 3) group = groups.keyToValue(fields[0].toLatin1(), &groupOk);
    if (n == 2 || n == 3) role = roles.keyToValue(fields[n - 2].toLatin1(), &roleOk);
    const QColor color = QColor::fromString(fields.back());
    if (!groupOk || !roleOk || !color.isValid()) {
      qWarning() << "Dark style: cannot read the palette line" << line;
      // A bad line costs only itself; the following ones still apply.
      continue;
    }
    if (n == 3)
      palette.setColor(QPalette::ColorGroup(group), QPalette::ColorRole(role), color);
    else
      palette.setColor(QPalette::ColorRole(role), color);
  }
  return palette;
}
