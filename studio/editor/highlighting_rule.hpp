#ifndef VELTO_STUDIO_EDITOR_HIGHLIGHTING_RULE_HPP
#define VELTO_STUDIO_EDITOR_HIGHLIGHTING_RULE_HPP

#include <QColor>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QTextCharFormat>
#include <QVariantMap>

/// One highlighting rule: every match of `pattern` takes `format`.
struct HighlightingRule {
  QRegularExpression pattern;
  QTextCharFormat format;
};

namespace velto::studio {

/// The matching step of both highlighters over one line: each rule in list
/// order, each of its matches from offset 0, so a later rule's format replaces
/// an earlier one's. A match's span starts where \K left it. A pattern that
/// does not compile never matches.
template <class SetFormat>
void applyHighlightingRules(const QList<HighlightingRule>& rules, const QString& text,
                            SetFormat&& setFormat) {
  for (const HighlightingRule& rule : rules) {
    if (!rule.pattern.isValid()) continue;
    QRegularExpressionMatchIterator matches = rule.pattern.globalMatch(text);
    while (matches.hasNext()) {
      const QRegularExpressionMatch match = matches.next();
      setFormat(int(match.capturedStart()), int(match.capturedLength()), rule.format);
    }
  }
}

/// The colour of `role` in a colour map: a colour value as it is, another
/// value converted, a missing role an invalid colour.
inline QColor roleColor(const QVariantMap& colours, const QString& role) {
  return colours.value(role).value<QColor>();
}

}  // namespace velto::studio

#endif
