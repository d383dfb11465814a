#ifndef VELTO_STUDIO_EDITOR_OUTPUT_HIGHLIGHTER_HPP
#define VELTO_STUDIO_EDITOR_OUTPUT_HIGHLIGHTER_HPP

#include <QColor>
#include <QList>
#include <QSyntaxHighlighter>
#include <QVariantMap>

#include "editor/highlighting_rule.hpp"

class QTextDocument;

/// Colours the engine's report line by line: section headings, block names,
/// the "WARNING:", "NOTE:" and "ERROR:" prefixes, rulers and the names after
/// the variable and matrix labels. Headings, rulers and labels are read from
/// compiled-in lists at every rebuild; only the colours come from settings.
class OutputHighlighter : public QSyntaxHighlighter {
  Q_OBJECT

 public:
  /// Light colours; rebuilds and re-highlights on `did_apply`.
  explicit OutputHighlighter(QTextDocument* parent);

  /// Take the light or dark colour map and rebuild the rules, without
  /// re-highlighting.
  void setLightColors();
  void setDarkColors();

 protected:
  void highlightBlock(const QString& text) override;

 private slots:
  void applySettings();

 public slots:
  /// Rebuilds the rules, reading the three lists again.
  void setupHighlighter();

 private:
  void takeColors(const QVariantMap& colours, const QString& noteRole);

  QList<HighlightingRule> mRules;
  QColor mRulerColor;
  QColor mHeadingColor;
  QColor mBlockColor;
  QColor mNoteColor;
  QColor mWarningColor;
  QColor mErrorColor;
  QColor mVariableColor;
};

#endif
