/*
 * Rebuilds a rule list from the settings, the colours and the mode, then lets `highlightBlock`
 * apply it to one line at a time. `takeColors`, `setMode` and `applySettings` all lead to
 * `setupHighlighter`, but only the last two repaint the text themselves. Numbers come first and
 * the engine line last, since a later format replaces an earlier one. The two expression getters
 * serve code that edits the text and do not touch the rules.
 */
#include "editor/script_highlighter.hpp"

#include <QDebug>
#include <QFont>
#include <QTextDocument>

#include "editor/script_patterns.hpp"
#include "settings/c_settings.hpp"
#include "settings/m_settings.hpp"

using velto::studio::roleColor;

SyntaxHighlighter::SyntaxHighlighter(QTextDocument* parent) : QSyntaxHighlighter(parent) {
  connect(&gCSettings, &CSettings::did_apply, this, &SyntaxHighlighter::applySettings);
  setLightColors();
}

void SyntaxHighlighter::takeColors(const QVariantMap& colours, const QColor& engineLine) {
  mNumberColor = roleColor(colours, "number");
  mOperatorColor = roleColor(colours, "operator");
  mFunctionColor = roleColor(colours, "function");
  mCommentColor = roleColor(colours, "comment");
  mQuotesColor = roleColor(colours, "quotes");
  mConstantColor = roleColor(colours, "constant");
  mEngineLineColor = engineLine;
  setupHighlighter();
}

// The engine line's colour is fixed here for each scheme, not read from the map.
void SyntaxHighlighter::setLightColors() {
  takeColors(gMSettings.highlightColor(), QColor(Qt::darkYellow));
}

void SyntaxHighlighter::setDarkColors() {
  takeColors(gMSettings.highlightColorDark(), QColor(Qt::darkGray));
}

void SyntaxHighlighter::setMode(int vMode) {
  // Stored before the rebuild, which picks its rules by mode.
  mMode = vMode;
  setupHighlighter();
  rehighlight();
}

int SyntaxHighlighter::mode() const { return mMode; }

// The match ends on the marker itself, so `capturedEnd() - 1` is the marker's column, as
// `WSyntaxEditor::comment` relies on: "  # x" gives 3 - 1 = 2.
QRegularExpression SyntaxHighlighter::commentStartExpression() const {
  return QRegularExpression(mMode != 0 ? "^[ \t]{0,}!" : "^[ \t]{0,}#");
}

// Matches every line; without indentation the captured length is 0, not -1.
QRegularExpression SyntaxHighlighter::indentExpression() const {
  return QRegularExpression("^[ \t]{0,}");
}

void SyntaxHighlighter::applySettings() {
  setupHighlighter();
  rehighlight();
}

// Keywords, like the comment marker, enter their patterns unescaped.
void SyntaxHighlighter::appendKeywordRules(const QStringList& keywords) {
  const auto options = gCSettings.mCaseSensitive ? QRegularExpression::NoPatternOption
                                                 : QRegularExpression::CaseInsensitiveOption;
  for (const QString& keyword : keywords) {
    // The lookbehind stays outside the span but the colon is in it: for the keyword "model", "
    // model: x" is coloured from 2 over 6 characters.
    const QString pattern = QString::fromLatin1(script_patterns::kKeywordStart) + keyword + ':';
    mRules.append({QRegularExpression(pattern, options), mKeywordFormat});
  }
}

void SyntaxHighlighter::setupHighlighter() {
  mRules.clear();

  mNumberFormat.setForeground(mNumberColor);
  mRules.append({QRegularExpression(script_patterns::kNumber), mNumberFormat});

  if (gCSettings.advanceHighlight()) {
    mOperatorFormat.setForeground(mOperatorColor);
    mRules.append({QRegularExpression(script_patterns::kOperator), mOperatorFormat});
  }

  mQuoteFormat.setForeground(mQuotesColor);
  mRules.append({QRegularExpression(script_patterns::kQuotation), mQuoteFormat});

  // Set before `appendKeywordRules`, which copies the format into each rule.
  mKeywordFormat.setForeground(mFunctionColor);
  mKeywordFormat.setFontWeight(QFont::Bold);
  mCommentFormat.setForeground(mCommentColor);
  const QString marker = gCSettings.mComment;

  if (mMode == 0) {
    QTextCharFormat commandWordFormat;
    commandWordFormat.setForeground(mConstantColor);
    commandWordFormat.setFontItalic(true);
    // Ahead of the keywords, so that a listed keyword replaces the general command word format.
    mRules.append({QRegularExpression(script_patterns::kCommandWord), commandWordFormat});
    qDebug("Called");

    appendKeywordRules(gCSettings.mKeywords);
    mRules.append({QRegularExpression(marker + script_patterns::kToLineEnd), mCommentFormat});
  } else if (mMode == 1) {
    appendKeywordRules(gCSettings.mMplusKeywords);
    mRules.append({QRegularExpression(QString('!') + script_patterns::kToLineEnd), mCommentFormat});
  }

  mEngineLineFormat.setForeground(mEngineLineColor);
  mEngineLineFormat.setFontWeight(QFont::Bold);
  mEngineLineFormat.setFontItalic(true);
  // Last, so that in mode 0, with "#" as marker, "#! x" takes this format rather than the
  // comment's, which matches the same span.
  mRules.append(
      {QRegularExpression(marker + '!' + script_patterns::kToLineEnd), mEngineLineFormat});
}

void SyntaxHighlighter::highlightBlock(const QString& text) {
  velto::studio::applyHighlightingRules(
      mRules, text,
      [this](int start, int length, const QTextCharFormat& format) {
        setFormat(start, length, format);
      });
}
