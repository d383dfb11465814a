#ifndef VELTO_STUDIO_EDITOR_SCRIPT_HIGHLIGHTER_HPP
#define VELTO_STUDIO_EDITOR_SCRIPT_HIGHLIGHTER_HPP

#include <QColor>
#include <QList>
#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <QVariantMap>

#include "editor/highlighting_rule.hpp"

class QTextDocument;

/// Colours a script line by line: numbers, operators, quoted texts, command
/// words, keywords, comments and the engine line. Mode 0 is an engine script,
/// mode 1 an Mplus input file; any other mode has no mode-specific rules.
class SyntaxHighlighter : public QSyntaxHighlighter {
  Q_OBJECT

 public:
  /// Light colours, mode 0; rebuilds and re-highlights on `did_apply`.
  explicit SyntaxHighlighter(QTextDocument* parent);

  /// Take the light or dark colour map and rebuild the rules, without
  /// re-highlighting.
  void setLightColors();
  void setDarkColors();

  /// Stores the mode, rebuilds the rules and re-highlights.
  void setMode(int vMode);
  int mode() const;

  /// The start of a commented line: "#" in mode 0, "!" otherwise, whatever
  /// the configured comment marker.
  QRegularExpression commentStartExpression() const;
  /// The leading blanks and tabs of a line.
  QRegularExpression indentExpression() const;

 protected:
  void highlightBlock(const QString& text) override;

 private slots:
  void applySettings();

 public slots:
  /// Rebuilds the rules from the cached settings and the colours.
  void setupHighlighter();

 private:
  void takeColors(const QVariantMap& colours, const QColor& engineLine);
  void appendKeywordRules(const QStringList& keywords);

  QList<HighlightingRule> mRules;
  QTextCharFormat mKeywordFormat;
  QTextCharFormat mCommentFormat;
  QTextCharFormat mEngineLineFormat;
  QTextCharFormat mQuoteFormat;
  QTextCharFormat mNumberFormat;
  QTextCharFormat mOperatorFormat;
  QColor mNumberColor;
  QColor mFunctionColor;
  QColor mCommentColor;
  QColor mQuotesColor;
  QColor mEngineLineColor;
  QColor mOperatorColor;
  QColor mConstantColor;
  int mMode = 0;
};

#endif
