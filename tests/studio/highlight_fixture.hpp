#ifndef VELTO_TESTS_STUDIO_HIGHLIGHT_FIXTURE_HPP
#define VELTO_TESTS_STUDIO_HIGHLIGHT_FIXTURE_HPP

#include <QChar>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextLayout>
#include <QPlainTextDocumentLayout>

namespace highlight_fixture {

/// What a highlighter can give a character: a foreground colour ("invalid"
/// for an invalid one) and its emphasis; empty for no foreground at all.
inline QString formatKey(const QColor& colour, bool bold, bool italic) {
  return (colour.isValid() ? colour.name() : QString("invalid")) + (bold ? " bold" : "") +
         (italic ? " italic" : "");
}

inline QString formatKey(const QTextCharFormat& format) {
  if (!format.hasProperty(QTextFormat::ForegroundBrush)) return QString();
  return formatKey(format.foreground().color(), format.fontWeight() >= QFont::Bold,
                   format.fontItalic());
}

/// A document with the layout of a plain-text pane: without a layout, a
/// document does not announce its changes to its highlighter.
class ShownDocument : public QTextDocument {
 public:
  ShownDocument() { setDocumentLayout(new QPlainTextDocumentLayout(this)); }
};

using Legend = QHash<QString, QChar>;

/// The document's formats read back per offset, one letter of the legend per
/// character ('.' none, '?' one the legend lacks), lines joined by '\n'.
inline QString paint(const QTextDocument& document, const Legend& legend) {
  QStringList lines;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    QString line(block.length() - 1, '.');
    for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
      const QString key = formatKey(range.format);
      for (int i = range.start; i < range.start + range.length && i < line.size(); ++i)
        line[i] = key.isEmpty() ? QChar('.') : legend.value(key, QChar('?'));
    }
    lines.append(line);
  }
  return lines.join('\n');
}

/// `count` copies of `letter`, for long runs in expected paints.
inline QString run(int count, char letter) { return QString(count, QChar(letter)); }

}  // namespace highlight_fixture

#endif
