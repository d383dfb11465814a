// Every button image that a form or the code names is in the resources and
// draws, every image of the resources draws, and every button of the forms
// that shows only an image says what it does in a tool tip.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QSvgRenderer>
#include <QTest>
#include <QXmlStreamReader>

#include "support/screenshot.hpp"

namespace {

QDir studioSources() { return QDir(QStringLiteral(VELTO_STUDIO_SOURCES)); }

QString readText(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

/// The image resources named by the forms and the code: file -> names.
QMap<QString, QSet<QString>> namedImages() {
  static const QRegularExpression named(QStringLiteral(R"(:/images/[A-Za-z0-9_]+)"));
  QMap<QString, QSet<QString>> found;
  QDirIterator files(studioSources().path(), {"*.ui", "*.cpp", "*.hpp"}, QDir::Files,
                     QDirIterator::Subdirectories);
  while (files.hasNext()) {
    const QString path = files.next();
    for (auto it = named.globalMatch(readText(path)); it.hasNext();)
      found[studioSources().relativeFilePath(path)].insert(it.next().captured(0));
  }
  return found;
}

/// What is wrong with the image resource `name`: missing, or drawing
/// nothing at the size of a tool button.
QString imageFault(const QString& name) {
  if (!QFile::exists(name)) return QStringLiteral("not in the resources");
  QSvgRenderer svg(name);
  if (!svg.isValid()) return QStringLiteral("not a readable image");
  const QImage pixels = QIcon(name).pixmap(24, 24).toImage();
  if (pixels.isNull() || testing_support::distinctColours(pixels, 3) < 3)
    return QStringLiteral("draws a blank square");
  return {};
}

struct Button {
  QString form, name, kind, toolTip, text;
  bool icon = false;
};

void readChildren(QXmlStreamReader& xml, const QString& form, QList<Button>& out, Button* owner);

/// A property of `owner`: its tool tip, text, or whether it has an image.
void readProperty(QXmlStreamReader& xml, Button& owner) {
  const QString property = xml.attributes().value(QStringLiteral("name")).toString();
  while (xml.readNextStartElement()) {
    if (xml.name() == u"string") {
      const QString value = xml.readElementText();
      if (property == QLatin1String("toolTip")) owner.toolTip = value;
      if (property == QLatin1String("text")) owner.text = value;
    } else {
      if (xml.name() == u"iconset" && property == QLatin1String("icon")) owner.icon = true;
      xml.skipCurrentElement();
    }
  }
}

void readWidget(QXmlStreamReader& xml, const QString& form, QList<Button>& out) {
  Button b;
  b.form = form;
  b.name = xml.attributes().value(QStringLiteral("name")).toString();
  b.kind = xml.attributes().value(QStringLiteral("class")).toString();
  readChildren(xml, form, out, &b);
  if (b.kind == QLatin1String("QToolButton") || b.kind == QLatin1String("QPushButton")) out.append(b);
}

/// The properties directly inside an element belong to `owner` when it is a
/// widget; those of layouts and items to nobody here.
void readChildren(QXmlStreamReader& xml, const QString& form, QList<Button>& out, Button* owner) {
  while (xml.readNextStartElement()) {
    if (xml.name() == u"widget")
      readWidget(xml, form, out);
    else if (xml.name() == u"property" && owner)
      readProperty(xml, *owner);
    else
      readChildren(xml, form, out, nullptr);
  }
}

/// The buttons of the form at `path`.
QList<Button> formButtons(const QString& path) {
  QList<Button> buttons;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return buttons;
  QXmlStreamReader xml(&file);
  if (xml.readNextStartElement()) readChildren(xml, QFileInfo(path).fileName(), buttons, nullptr);
  return buttons;
}

QStringList forms() {
  QStringList paths;
  const QDir dir(studioSources().filePath(QStringLiteral("forms")));
  for (const QString& name : dir.entryList({"*.ui"}, QDir::Files)) paths << dir.filePath(name);
  return paths;
}

}  // namespace

class ResourcesTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY2(!forms().isEmpty(), qPrintable(studioSources().path())); }

  void everyNamedImageIsThereAndDraws() {
    const QMap<QString, QSet<QString>> named = namedImages();
    QVERIFY(named.contains(QStringLiteral("forms/workspace.ui")));
    QStringList faults;
    for (auto it = named.cbegin(); it != named.cend(); ++it)
      for (const QString& name : it.value()) {
        const QString fault = imageFault(name);
        if (!fault.isEmpty()) faults << it.key() + ": " + name + " " + fault;
      }
    faults.sort();
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
  }

  void everyImageOfTheResourcesDraws() {
    const QStringList names = QDir(QStringLiteral(":/images")).entryList(QDir::Files);
    QVERIFY(!names.isEmpty());
    QStringList faults;
    for (const QString& name : names) {
      const QString fault = imageFault(":/images/" + name);
      if (!fault.isEmpty()) faults << name + " " + fault;
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
  }

  // A tool button, or a push button without text, shows only its image.
  void everyImageOnlyButtonHasAToolTip() {
    QStringList faults;
    int imageOnly = 0;
    for (const QString& form : forms())
      for (const Button& b : formButtons(form)) {
        const bool onlyImage = b.kind == "QToolButton" || (b.icon && b.text.trimmed().isEmpty());
        if (!onlyImage) continue;
        ++imageOnly;
        if (b.toolTip.trimmed().isEmpty()) faults << b.form + ": " + b.name;
      }
    QVERIFY(imageOnly > 0);
    QVERIFY2(faults.isEmpty(), qPrintable("without a tool tip:\n" + faults.join('\n')));
  }
};

QTEST_MAIN(ResourcesTest)
#include "resources_test.moc"
