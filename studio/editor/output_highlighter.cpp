/*
 * Builds an ordered list of patterns with formats from resource lists and a colour map, and
 * colours each line the base class passes to `highlightBlock`. Colours flow through `takeColors`
 * into the members, and `setupHighlighter` copies them into the rules, so a colour change shows
 * only after a rebuild. Where two rules match the same characters the later one wins, which makes
 * the order of the `append` calls part of the result.
 */
#include "editor/output_highlighter.hpp"

#include <QFont>
#include <QRegularExpression>
#include <QTextCharFormat>
#include <QTextDocument>

#include "platform/resource_lines.hpp"
#include "settings/c_settings.hpp"
#include "settings/m_settings.hpp"

using velto::studio::roleColor;

namespace {

constexpr const char* kHeadings = ":/strings/sVeltoOutputH1";
constexpr const char* kRulers = ":/strings/sVeltoOutputHeading";
constexpr const char* kVariables = ":/strings/sVeltoVariables";

enum class Emphasis { None, Bold, Italic };

QTextCharFormat formatOf(const QColor& colour, Emphasis emphasis) {
  QTextCharFormat format;
  format.setForeground(colour);
  if (emphasis == Emphasis::Bold) format.setFontWeight(QFont::Bold);
  if (emphasis == Emphasis::Italic) format.setFontItalic(true);
  return format;
}

}  // namespace

OutputHighlighter::OutputHighlighter(QTextDocument* parent) : QSyntaxHighlighter(parent) {
  connect(&gCSettings, &CSettings::did_apply, this, &OutputHighlighter::applySettings);
  setLightColors();
}

// The light map gives "NOTE:" the rulers' colour, the dark map the comments'.
void OutputHighlighter::takeColors(const QVariantMap& colours, const QString& noteRole) {
  mVariableColor = roleColor(colours, "number");
  mRulerColor = roleColor(colours, "heading");
  mNoteColor = roleColor(colours, noteRole);
  mHeadingColor = roleColor(colours, "function");
  mBlockColor = roleColor(colours, "constant");
  mWarningColor = roleColor(colours, "warning");
  mErrorColor = roleColor(colours, "error");
  // Comes last because the rules copy the colours into their formats.
  setupHighlighter();
}

void OutputHighlighter::setLightColors() { takeColors(gMSettings.highlightColor(), "heading"); }

void OutputHighlighter::setDarkColors() { takeColors(gMSettings.highlightColorDark(), "comment"); }

// Rebuilds from the colours already stored; the colour maps are read only on the way into
// `takeColors`.
void OutputHighlighter::applySettings() {
  setupHighlighter();
  rehighlight();
}

void OutputHighlighter::setupHighlighter() {
  // Emptied first, so that repeated rebuilds do not stack up duplicate rules.
  mRules.clear();
  const auto append = [this](const QString& pattern, const QTextCharFormat& format) {
    mRules.append({QRegularExpression(pattern), format});
  };

  const QTextCharFormat heading = formatOf(mHeadingColor, Emphasis::Bold);
  // Entries go in as regular expressions, so a `.` or `(` in one keeps its pattern meaning.
  for (const QString& entry : velto::studio::resourceLines(kHeadings)) append(entry + ':', heading);
  // `\K` keeps the leading blank out of the span: " Chain block:" is coloured from 1 over 12
  // characters. The greedy `.+` runs to the last "block:" of the line.
  append(" \\K(.+)block:", formatOf(mBlockColor, Emphasis::Italic));
  append("WARNING:", formatOf(mWarningColor, Emphasis::Bold));
  append("NOTE:", formatOf(mNoteColor, Emphasis::Bold));
  append("ERROR:", formatOf(mErrorColor, Emphasis::Bold));
  const QTextCharFormat ruler = formatOf(mRulerColor, Emphasis::None);
  for (const QString& entry : velto::studio::resourceLines(kRulers)) append(entry, ruler);
  const QTextCharFormat variable = formatOf(mVariableColor, Emphasis::None);
  for (const QString& entry : velto::studio::resourceLines(kVariables)) append(entry, variable);
}

void OutputHighlighter::highlightBlock(const QString& text) {
  velto::studio::applyHighlightingRules(
      mRules, text,
      [this](int start, int length, const QTextCharFormat& format) {
        setFormat(start, length, format);
      });
}
