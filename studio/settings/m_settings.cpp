/*
 * Keeps the user's preferences in a `QSettings` store and supplies built-in values for keys that
 * were never stored. The constructor fills the defaults in memory, sets the application's identity
 * from a resource and only then opens the store, whose location depends on that identity. Getters
 * apply their fallback at the time of the call, some through three small helpers; setters write to
 * the store and emit nothing, so the copies in `CSettings` lag until it reloads. The data-import
 * getters also depend on a switch: `gMConfiguration` has to be loaded and `readConfiguration`
 * called before they give stored values.
 */
#include "settings/m_settings.hpp"

#include <QColor>
#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <velto_version.hpp>

#include "platform/resource_lines.hpp"
#include "settings/m_configuration.hpp"
#include "settings/settings_resources.hpp"

namespace {

// Paths inside the Qt resources, not on disk. They must match the resource names letter for
// letter, unusual spelling included, so a name can change only together with its resource.
constexpr const char* kProjectInformation = ":/strings/sProjectInformation";
constexpr const char* kDefaultCommandSetResource = ":/strings/sDefaultCommandSet";
constexpr const char* kDefaultKeywordsResource = ":/strings/sDefaultKeyowrds";
constexpr const char* kMplusKeywordsResource = ":/strings/sMplusKeywords";

// Builds a highlight map from colour names. The eleven arguments have the same type, so the
// compiler does not notice two in the wrong order; they must follow the order of the keys below.
QVariantMap colourMap(const char* number, const char* function, const char* comment,
                      const char* quotes, const char* lineHi, const char* selected,
                      const char* warning, const char* error, const char* heading,
                      const char* constant, const char* op) {
  // The keys are part of the stored format, since the whole map is saved as one preference.
  // Renaming one would leave maps already saved with the old key.
  return {{"number", QColor(QString::fromLatin1(number))},
          {"function", QColor(QString::fromLatin1(function))},
          {"comment", QColor(QString::fromLatin1(comment))},
          {"quotes", QColor(QString::fromLatin1(quotes))},
          {"lineHi", QColor(QString::fromLatin1(lineHi))},
          {"selected", QColor(QString::fromLatin1(selected))},
          {"warning", QColor(QString::fromLatin1(warning))},
          {"error", QColor(QString::fromLatin1(error))},
          {"heading", QColor(QString::fromLatin1(heading))},
          {"constant", QColor(QString::fromLatin1(constant))},
          {"operator", QColor(QString::fromLatin1(op))}};
}

QString desktopFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

}  // namespace

// The defaults live only in these members and are not written to the store, so a changed default
// reaches every user who never stored that key. `mImportDataVisible` starts false, which keeps the
// data-import getters on their defaults until `readConfiguration` runs.
MSettings::MSettings(QObject* parent)
    : QObject(parent),
      mDefaultVersion("0.0.0"),
      mDefaultPreviousVersion{QString(), QString()},
      // The light map leaves operators uncoloured: an empty name makes an
      // invalid colour.
      mDefaultHighlightColor(colourMap("#800080", "#0000ff", "#808080", "#008000", "#F0F5FA",
                                       "#77a8f7", "#CCCC00", "#800000", "#808080", "#77a8f7", "")),
      mDefaultPlotSettings{{"openGl", true}, {"autoPlot", true}, {"bIter", 1},    {"eIter", -1},
                           {"nchain", -1},   {"width", 900},     {"height", 400}, {"dType", 0}},
      mDefaultHighlightColorDark(colourMap("#AE81FF", "#A6E22E", "#75715E", "#E6DB74", "#333333",
                                           "#444444", "#FFC400", "#F9355A", "#808080", "#3da17e",
                                           "#F92672")),
      mDefaultApplicationFont{"Arial", "12"},
      mDefaultSyntaxEditorFont{"Courier New", "12"},
      mDefaultComment("#"),
      mDefaultCaseSensitive(false),
      mDefaultOutLogFont{"Courier New", "12"},
      mDefaultCleanBeforeRun(true),
      mDefaultAdvanceHighlight(true),
      mDefaultLastOpenFolder(desktopFolder()),
      mDefaultLastSaveFolder(desktopFolder()),
      mDefaultCommandSetResource(kDefaultCommandSetResource),
      mDefaultOutputExtension("velto-out"),
      mDefaultVerticalLayout(true),
      mDefaultWindowGeometry(),
      mDefaultDataCommand("DATA"),
      mDefaultVariablesCommand("VARIABLES"),
      mDefaultMissingCommand("MISSING"),
      mDefaultVariablesSeparator(" "),
      mDefaultVariablesCaseSensitive(false),
      mDefaultMissingValue(-99),
      mDefaultMissingAsDefault(false),
      mDefaultDarkMode(true),
      mSettingsStore(nullptr),
      mImportDataVisible(false) {
  // Comes first because the project information read next is itself a resource.
  registerSettingsResources();
  loadProjectInformation();
  // Opened after the identity is set: organisation and application name
  // decide the store's location.
  mSettingsStore = new QSettings(this);
}

// Reads four lines whose order is fixed: organisation, domain, application name and the text
// before the version number. When the resource cannot be opened the identity stays as it was.
void MSettings::loadProjectInformation() {
  QFile file(kProjectInformation);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return;
  // Each call consumes the next line, so the calls below must keep their order. Trimming removes
  // the line break, and a line past the end comes back empty.
  const auto line = [&file] { return QString::fromUtf8(file.readLine()).trimmed(); };
  QCoreApplication::setOrganizationName(line());
  QCoreApplication::setOrganizationDomain(line());
  QCoreApplication::setApplicationName(line());
  // The leading blank separates the number from the fourth line: with version 1.2.3 and the line
  // "Beta" the result is "Beta 1.2.3".
  const QString versionText = QStringLiteral(" %1.%2.%3")
                                  .arg(velto::version_major)
                                  .arg(velto::version_minor)
                                  .arg(velto::version_patch);
  QCoreApplication::setApplicationVersion(line() + versionText);
}

void MSettings::readConfiguration() {
  // Copies the switch once, so a later change in `gMConfiguration` has no effect until this is
  // called again. A switch that was not read is an empty value, which converts to false.
  mImportDataVisible = gMConfiguration.mSwitches[MConfiguration::kImportDataVisible].toBool();
}

// --- read rules ---------------------------------------------------------------

bool MSettings::storedElseDefault(const char* key, bool builtIn) const {
  // Presence of the key decides, not its value: dark mode is on by default, yet a stored false is
  // returned as false.
  if (!mSettingsStore->contains(key)) return builtIn;
  return mSettingsStore->value(key).toBool();
}

QString MSettings::nonBlank(const char* key, const QString& builtIn) const {
  if (!mSettingsStore->contains(key)) return builtIn;
  const QString stored = mSettingsStore->value(key).toString();
  // Trimming serves the test only. A stored "   " gives the default, while a stored " x " is
  // returned with its blanks.
  return stored.trimmed().isEmpty() ? builtIn : stored;
}

// While the switch is off the stored value is ignored but not erased. With 9 stored as the missing
// value, the getter gives -99 with the switch off and 9 once it is on.
QVariant MSettings::importGated(const char* key, const QVariant& builtIn) const {
  if (!mImportDataVisible || !mSettingsStore->contains(key)) return builtIn;
  return mSettingsStore->value(key);
}

// --- engine program -----------------------------------------------------------

QString MSettings::commandLineToolName() const {
  // Has no built-in value: a name never set comes back empty, which
  // `CSettings::hasCommandLineTool` reports as no engine.
  return mSettingsStore->value(kCommandLineToolName).toString();
}
void MSettings::setCommandLineToolName(const QString& value) {
  mSettingsStore->setValue(kCommandLineToolName, value);
}

bool MSettings::commandLineToolNameDontAsk() const {
  // An absent key converts to false, so the default is to ask.
  return mSettingsStore->value(kCommandLineToolNameDontAsk).toBool();
}
void MSettings::setCommandLineToolNameDontAsk(bool value) {
  mSettingsStore->setValue(kCommandLineToolNameDontAsk, value);
}

QStringList MSettings::commandLineToolParams() const {
  QStringList params = mSettingsStore->value(kCommandLineToolParams).toStringList();
  const QString keyword = commandsFileKeyword();
  // Makes sure the returned list names the keyword, in front if it had to be added. The entry must
  // equal the keyword exactly, letter case included. Only the returned copy changes; the store
  // keeps the list as it was set.
  if (!params.contains(keyword, Qt::CaseSensitive)) params.prepend(keyword);
  return params;
}
void MSettings::setCommandLineToolParams(const QStringList& value) {
  mSettingsStore->setValue(kCommandLineToolParams, value);
}

QString MSettings::commandsFileKeyword() const {
  // The default stands in only for an absent key; a keyword stored as empty text is returned
  // empty.
  return mSettingsStore->value(kCommandsFileKeyword, QString(kDefaultCommandsFileKeyword))
      .toString();
}
void MSettings::setCommandsFileKeyword(const QString& value) {
  mSettingsStore->setValue(kCommandsFileKeyword, value);
}

QString MSettings::outputExtension() const { return mDefaultOutputExtension; }
void MSettings::setOutputExtension(const QString& value) {
  mSettingsStore->setValue(kOutputExtension, value);
}

QString MSettings::mplusToolName() const {
  return mSettingsStore->value(kMplusToolName).toString();
}
void MSettings::setMplusToolName(const QString& value) {
  mSettingsStore->setValue(kMplusToolName, value);
}

// --- window and identity --------------------------------------------------------

bool MSettings::verticalLayout() const {
  return storedElseDefault(kVerticalLayout, mDefaultVerticalLayout);
}
void MSettings::setVerticalLayout(bool value) { mSettingsStore->setValue(kVerticalLayout, value); }

QByteArray MSettings::windowGeometry() const {
  // An empty array comes back when no geometry has been stored.
  return mSettingsStore->value(kGeometry, mDefaultWindowGeometry).toByteArray();
}
void MSettings::setWindowGeometry(const QByteArray& value) {
  mSettingsStore->setValue(kGeometry, value);
}

bool MSettings::darkMode() const { return storedElseDefault(kDarkModeSet, mDefaultDarkMode); }
void MSettings::setDarkMode(bool value) { mSettingsStore->setValue(kDarkModeSet, value); }

QStringList MSettings::previousVersion() const {
  // The default holds two empty strings, so a caller on a first start still gets a list of two
  // entries.
  return mSettingsStore->value(kPreviousVersion, mDefaultPreviousVersion).toStringList();
}
void MSettings::setPreviousVersion(const QStringList& value) {
  mSettingsStore->setValue(kPreviousVersion, value);
}

QVariantMap MSettings::plotSettings() const {
  // The default replaces the whole map, never single entries. If a map with only "width" was
  // stored, "height" is absent from the result instead of 400.
  return mSettingsStore->value(kPlotSettings, mDefaultPlotSettings).toMap();
}
void MSettings::setPlotSettings(const QVariantMap& value) {
  mSettingsStore->setValue(kPlotSettings, value);
}
QVariantMap MSettings::defaultPlotSettings() const { return mDefaultPlotSettings; }

QString MSettings::version() const {
  // Gives "0.0.0" until a version has been stored, so a first start differs from any real version.
  return mSettingsStore->value(kVersion, mDefaultVersion).toString();
}
void MSettings::setVersion(const QString& value) { mSettingsStore->setValue(kVersion, value); }

// --- data import ------------------------------------------------------------------

QString MSettings::dataCommand() const {
  // Like the other getters of this group it obeys the import switch, while the setters write
  // regardless of it. A value set while the switch is off shows up once it is on.
  return importGated(kDataCommand, mDefaultDataCommand).toString();
}
void MSettings::setDataCommand(const QString& value) {
  mSettingsStore->setValue(kDataCommand, value);
}

QString MSettings::variablesCommand() const {
  return importGated(kVariablesCommand, mDefaultVariablesCommand).toString();
}
void MSettings::setVariablesCommand(const QString& value) {
  mSettingsStore->setValue(kVariablesCommand, value);
}

QString MSettings::variablesSeparator() const {
  const QString separator = importGated(kVariablesSeparator, mDefaultVariablesSeparator).toString();
  // Only a truly empty separator is replaced. `nonBlank` would not do here, because a blank or a
  // tab is a meaningful separator and it would count both as missing.
  return separator.isEmpty() ? mDefaultVariablesSeparator : separator;
}
void MSettings::setVariablesSeparator(const QString& value) {
  mSettingsStore->setValue(kVariablesSeparator, value);
}

bool MSettings::variablesCaseSensitive() const {
  return importGated(kVariablesCaseSensitive, mDefaultVariablesCaseSensitive).toBool();
}
void MSettings::setVariablesCaseSensitive(bool value) {
  mSettingsStore->setValue(kVariablesCaseSensitive, value);
}

bool MSettings::missingAsDefault() const {
  return importGated(kMissingAsDefault, mDefaultMissingAsDefault).toBool();
}
void MSettings::setMissingAsDefault(bool value) {
  mSettingsStore->setValue(kMissingAsDefault, value);
}

QString MSettings::missingCommand() const {
  return importGated(kMissingCommand, mDefaultMissingCommand).toString();
}
void MSettings::setMissingCommand(const QString& value) {
  mSettingsStore->setValue(kMissingCommand, value);
}

int MSettings::missingValue() const {
  // The default covers an absent key or a closed switch only; a stored text that is no number
  // converts to 0, not to -99.
  return importGated(kMissingValue, mDefaultMissingValue).toInt();
}
void MSettings::setMissingValue(int value) { mSettingsStore->setValue(kMissingValue, value); }

// --- editor and output --------------------------------------------------------------

QStringList MSettings::applicationFont() const {
  // The three font lists hold family and point size as text, the form `CSettings::fontFromList`
  // expects. The default applies to an absent key alone; an empty list is passed on, and
  // `CSettings` gives it a meaning of its own.
  return mSettingsStore->value(kApplicationFont, mDefaultApplicationFont).toStringList();
}
void MSettings::setApplicationFont(const QStringList& value) {
  mSettingsStore->setValue(kApplicationFont, value);
}

QStringList MSettings::syntaxEditorFont() const {
  return mSettingsStore->value(kSyntaxEditorFont, mDefaultSyntaxEditorFont).toStringList();
}
void MSettings::setSyntaxEditorFont(const QStringList& value) {
  mSettingsStore->setValue(kSyntaxEditorFont, value);
}

QStringList MSettings::outLogFont() const {
  return mSettingsStore->value(kOutLogFont, mDefaultOutLogFont).toStringList();
}
void MSettings::setOutLogFont(const QStringList& value) {
  mSettingsStore->setValue(kOutLogFont, value);
}

QStringList MSettings::keywords() const { return builtInKeywords(); }
void MSettings::setKeywords(const QStringList& value) {
  mSettingsStore->setValue(kKeywords, value);
}

// A blank comment marker falls back to "#", so callers never get an empty one.
QString MSettings::comment() const { return nonBlank(kComment, mDefaultComment); }
void MSettings::setComment(const QString& value) { mSettingsStore->setValue(kComment, value); }

bool MSettings::caseSensitive() const {
  return storedElseDefault(kCaseSensitive, mDefaultCaseSensitive);
}
void MSettings::setCaseSensitive(bool value) { mSettingsStore->setValue(kCaseSensitive, value); }

bool MSettings::advanceHighlight() const {
  return storedElseDefault(kAdvanceHighlight, mDefaultAdvanceHighlight);
}
void MSettings::setAdvanceHighlight(bool value) {
  mSettingsStore->setValue(kAdvanceHighlight, value);
}

bool MSettings::cleanBeforeRun() const {
  return storedElseDefault(kCleanBeforeRun, mDefaultCleanBeforeRun);
}
void MSettings::setCleanBeforeRun(bool value) { mSettingsStore->setValue(kCleanBeforeRun, value); }

QString MSettings::lastOpenFolder() const {
  // The desktop folder stands in for an absent or blank entry. Whether a stored folder still
  // exists is not tested.
  return nonBlank(kLastOpenFolder, mDefaultLastOpenFolder);
}
void MSettings::setLastOpenFolder(const QString& value) {
  mSettingsStore->setValue(kLastOpenFolder, value);
}

QString MSettings::lastSaveFolder() const {
  return nonBlank(kLastSaveFolder, mDefaultLastSaveFolder);
}
void MSettings::setLastSaveFolder(const QString& value) {
  mSettingsStore->setValue(kLastSaveFolder, value);
}

QString MSettings::defaultCommandSet(bool builtIn) const {
  // With `builtIn` true the store is not consulted, which is how
  // `CSettings::resetDefaultCommandSet` gets the original text. Otherwise the stored text wins
  // unless it is blank; an absent key reads as empty and needs no test of its own.
  if (!builtIn) {
    const QString stored = mSettingsStore->value(kDefaultCommandSet).toString();
    if (!stored.trimmed().isEmpty()) return stored;
  }
  return builtInCommandSet();
}
void MSettings::setDefaultCommandSet(const QString& value) {
  // Storing a blank text has the effect of a reset, since the getter then returns the built-in
  // one.
  mSettingsStore->setValue(kDefaultCommandSet, value);
}

QVariantMap MSettings::highlightColor() const {
  // As with the plot settings, a stored map is taken whole: a colour missing from it is not filled
  // in from the default.
  return mSettingsStore->value(kHighlightColor, mDefaultHighlightColor).toMap();
}
void MSettings::setHighlightColor(const QVariantMap& value) {
  mSettingsStore->setValue(kHighlightColor, value);
}

QVariantMap MSettings::highlightColorDark() const {
  // Light and dark colours have separate keys, so changing one map leaves the other alone.
  // Choosing between them by `darkMode` is up to the caller.
  return mSettingsStore->value(kHighlightColorDark, mDefaultHighlightColorDark).toMap();
}
void MSettings::setHighlightColorDark(const QVariantMap& value) {
  mSettingsStore->setValue(kHighlightColorDark, value);
}

// --- built-in texts -----------------------------------------------------------------

QString MSettings::builtInCommandSet() const {
  QFile file(mDefaultCommandSetResource);
  // A resource that cannot be opened gives an empty text, which the caller cannot tell from an
  // empty resource. The text flag turns Windows line ends into plain line breaks.
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return QString();
  return QString::fromUtf8(file.readAll());
}

QStringList MSettings::builtInKeywords() const { return velto::studio::resourceLines(kDefaultKeywordsResource); }

// There is no stored counterpart and no setter for this list. `CSettings` keeps the result in
// `mMplusKeywords`, so repeated reads should use that member.
QStringList MSettings::mplusKeywords() const { return velto::studio::resourceLines(kMplusKeywordsResource); }

// --- direct access ------------------------------------------------------------------

void MSettings::setValue(const QString& key, const QVariant& value) {
  // Writes under any key without going through the named setters. A cached member of `CSettings`
  // for the same key changes only at its next load.
  mSettingsStore->setValue(key, value);
}

QVariant MSettings::value(const QString& key, const QVariant& defaultValue) const {
  // Bypasses the rules of the named getters: no built-in default, no blank test and no import
  // switch. A data-import key read here gives its stored value even while the switch is off.
  return mSettingsStore->value(key, defaultValue);
}
