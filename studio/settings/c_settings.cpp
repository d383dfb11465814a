/*
 * Puts the preferences held by `gMSettings` behind one object and adds font handling and the
 * choice of the engine program. Plain getters and setters pass straight through, while the public
 * members are copies filled by the load methods. A changed preference reaches those copies through
 * `do_apply`, which runs `apply`: reload first, then `did_apply`. The editor and output fonts are
 * the exception, as their setters refresh the copy themselves. The constructor loads nothing, so
 * `loadSettings` has to run before the members mean anything.
 */
#include "settings/c_settings.hpp"

#include <QApplication>
#include <QFileInfo>

#include "platform/program_folder.hpp"
#include "settings/m_settings.hpp"
#include "settings/settings_resources.hpp"

namespace {

#ifdef Q_OS_WIN
// Bare file names, joined to the program folder by the two path methods below; only Windows needs
// the extension.
constexpr const char* kStableEngine = "velto.exe";
constexpr const char* kBetaEngine = "velto-beta.exe";
#else
constexpr const char* kStableEngine = "velto";
constexpr const char* kBetaEngine = "velto-beta";
#endif

// False for an empty path and for a folder. A relative path is tested against the current
// directory, not searched for in PATH.
bool isFile(const QString& path) { return QFileInfo(path).isFile(); }

// The stored form of a font, and the one `fontFromList` reads back: "Arial" and 12 become
// {"Arial", "12"}.
QStringList fontList(const QString& family, int size) { return {family, QString::number(size)}; }

// An empty list takes the application font; a list of another length than two
// leaves `font` as it was.
void loadFont(const QStringList& list, QFont& font) {
  if (list.isEmpty()) {
    font = QApplication::font();
    return;
  }
  bool ok = false;
  const QFont built = CSettings::fontFromList(list, &ok);
  if (ok) font = built;
}

}  // namespace

CSettings::CSettings(QObject* parent) : QObject(parent) {
  registerSettingsResources();
  connect(this, &CSettings::do_apply, this, &CSettings::apply);
  // The lambda supplies the default argument: the signal carries none, and a direct connection to
  // a slot with one parameter would not compile. A configured engine that exists is therefore kept
  // on this route.
  connect(this, &CSettings::do_checkCommandLineTool, this, [this] { checkCommandLineTool(); });
}

// --- forwarding -------------------------------------------------------------------

QString CSettings::commandLineToolName() const { return gMSettings.commandLineToolName(); }
// Takes effect at once, without `apply`: the name has no cached member, and the engine checks
// below ask for it again each time.
void CSettings::setCommandLineToolName(const QString& value) {
  gMSettings.setCommandLineToolName(value);
}
QStringList CSettings::commandLineToolParams() const { return gMSettings.commandLineToolParams(); }
void CSettings::setCommandLineToolParams(const QStringList& value) {
  gMSettings.setCommandLineToolParams(value);
}
QString CSettings::commandsFileKeyword() const { return gMSettings.commandsFileKeyword(); }
void CSettings::setCommandsFileKeyword(const QString& value) {
  gMSettings.setCommandsFileKeyword(value);
}
QString CSettings::outputExtension() const { return gMSettings.outputExtension(); }
void CSettings::setOutputExtension(const QString& value) { gMSettings.setOutputExtension(value); }
bool CSettings::verticalLayout() const { return gMSettings.verticalLayout(); }
void CSettings::setVerticalLayout(bool value) { gMSettings.setVerticalLayout(value); }
QByteArray CSettings::windowGeometry() const { return gMSettings.windowGeometry(); }
void CSettings::setWindowGeometry(const QByteArray& value) { gMSettings.setWindowGeometry(value); }
bool CSettings::darkMode() const { return gMSettings.darkMode(); }
void CSettings::setDarkMode(bool value) { gMSettings.setDarkMode(value); }
QStringList CSettings::previousVersion() const { return gMSettings.previousVersion(); }
void CSettings::setPreviousVersion(const QStringList& value) {
  gMSettings.setPreviousVersion(value);
}
QVariantMap CSettings::plotSettings() const { return gMSettings.plotSettings(); }
void CSettings::setPlotSettings(const QVariantMap& value) { gMSettings.setPlotSettings(value); }
QString CSettings::version() const { return gMSettings.version(); }
void CSettings::setVersion(const QString& value) { gMSettings.setVersion(value); }
bool CSettings::advanceHighlight() const { return gMSettings.advanceHighlight(); }
void CSettings::setAdvanceHighlight(bool value) { gMSettings.setAdvanceHighlight(value); }
QString CSettings::lastOpenFolder() const { return gMSettings.lastOpenFolder(); }
void CSettings::setLastOpenFolder(const QString& value) { gMSettings.setLastOpenFolder(value); }
QString CSettings::lastSaveFolder() const { return gMSettings.lastSaveFolder(); }
void CSettings::setLastSaveFolder(const QString& value) { gMSettings.setLastSaveFolder(value); }
QVariantMap CSettings::highlightColor() const { return gMSettings.highlightColor(); }
void CSettings::setHighlightColor(const QVariantMap& value) { gMSettings.setHighlightColor(value); }
QVariantMap CSettings::highlightColorDark() const { return gMSettings.highlightColorDark(); }
void CSettings::setHighlightColorDark(const QVariantMap& value) {
  gMSettings.setHighlightColorDark(value);
}
QString CSettings::mplusToolName() const { return gMSettings.mplusToolName(); }
void CSettings::setMplusToolName(const QString& value) { gMSettings.setMplusToolName(value); }

// From here on the setters write values that also have a cached member. Reading the member
// straight after the setter still gives the old value.
void CSettings::setDataCommand(const QString& value) { gMSettings.setDataCommand(value); }
void CSettings::setVariablesCommand(const QString& value) { gMSettings.setVariablesCommand(value); }
void CSettings::setVariablesSeparator(const QString& value) {
  gMSettings.setVariablesSeparator(value);
}
void CSettings::setVariablesCaseSensitive(bool value) {
  gMSettings.setVariablesCaseSensitive(value);
}
void CSettings::setMissingAsDefault(bool value) { gMSettings.setMissingAsDefault(value); }
void CSettings::setMissingCommand(const QString& value) { gMSettings.setMissingCommand(value); }
void CSettings::setMissingValue(int value) { gMSettings.setMissingValue(value); }
void CSettings::setKeywords(const QStringList& value) { gMSettings.setKeywords(value); }
void CSettings::setComment(const QString& value) { gMSettings.setComment(value); }
void CSettings::setCaseSensitive(bool value) { gMSettings.setCaseSensitive(value); }
void CSettings::setCleanBeforeRun(bool value) { gMSettings.setCleanBeforeRun(value); }
void CSettings::setDefaultCommandSet(const QString& value) {
  gMSettings.setDefaultCommandSet(value);
}

QVariantMap CSettings::defaultPlotSettings() const { return gMSettings.defaultPlotSettings(); }

// Looks only in the current plot map and does not fall back to `defaultPlotSettings` for a single
// key.
QVariant CSettings::plotSetting(const QString& key) const { return plotSettings().value(key); }

void CSettings::resetDefaultCommandSet() {
  // The argument `true` skips the user's stored text, which would otherwise be returned and
  // written back unchanged. `mDefaultCommandSet` follows at the next load.
  gMSettings.setDefaultCommandSet(gMSettings.defaultCommandSet(true));
}

// --- fonts ------------------------------------------------------------------------

QFont CSettings::currentApplicationFont() const { return QApplication::font(); }

QFont CSettings::fontFromList(const QStringList& list, bool* ok) {
  QFont font;
  // Cleared first, so the early return for a wrong length reports failure without a line of its
  // own.
  if (ok) *ok = false;
  if (list.size() != 2) return font;
  const QString family = list.at(0).trimmed();
  if (!family.isEmpty()) font.setFamily(family);
  bool isNumber = false;
  const int size = list.at(1).trimmed().toInt(&isNumber, 10);
  // {"Arial", "12"} gives Arial at 12 points; {"Arial", "big"} gives Arial at the default size,
  // and `ok` is true for both.
  if (isNumber) font.setPointSize(size);
  if (ok) *ok = true;
  return font;
}

// Each list has two entries, so `fontFromList` always succeeds here.
void CSettings::setApplicationFont(const QString& family, int size) {
  const QStringList list = fontList(family, size);
  // Changes the running application before the list is stored. The editor and output fonts are
  // separate members and stay as they are.
  QApplication::setFont(fontFromList(list));
  gMSettings.setApplicationFont(list);
}

void CSettings::setSyntaxEditorFont(const QString& family, int size) {
  const QStringList list = fontList(family, size);
  // The member is replaced here, but no signal is emitted; a widget already showing the old font
  // has to be given the new one by its owner.
  mSyntaxEditorFont = fontFromList(list);
  gMSettings.setSyntaxEditorFont(list);
}

void CSettings::setOutLogFont(const QString& family, int size) {
  const QStringList list = fontList(family, size);
  mOutLogFont = fontFromList(list);
  gMSettings.setOutLogFont(list);
}

// --- engine program -----------------------------------------------------------------

QString CSettings::stableCommandLineTool() const {
  // Worked out on every call and never cached, so the path follows the program folder. Qt accepts
  // "/" as separator on Windows too.
  return velto::studio::programFolder() + "/" + kStableEngine;
}

QString CSettings::betaCommandLineTool() const {
  return velto::studio::programFolder() + "/" + kBetaEngine;
}

bool CSettings::stableCommandLineToolExists() const { return isFile(stableCommandLineTool()); }

bool CSettings::betaCommandLineToolExists() const { return isFile(betaCommandLineTool()); }

// Tests the configured name as a file, so a bare name that could only be found through PATH counts
// as missing.
bool CSettings::commandLineToolExists() const { return isFile(commandLineToolName()); }

// Asks only whether a name is configured; that name may still point to no file, which is what
// `commandLineToolExists` tells.
bool CSettings::hasCommandLineTool() const { return !commandLineToolName().trimmed().isEmpty(); }

// Exact comparisons: a path differing in letter case or separators is another
// engine.
bool CSettings::isStableCommandLineTool() const {
  return commandLineToolName().compare(stableCommandLineTool(), Qt::CaseSensitive) == 0;
}

bool CSettings::isBetaCommandLineTool() const {
  return commandLineToolName().compare(betaCommandLineTool(), Qt::CaseSensitive) == 0;
}

void CSettings::checkCommandLineTool(bool vCheckDefault) {
  if (commandLineToolExists() && !vCheckDefault) return;
  // Checked before anything is stored, so without a stable engine the configured name stays as it
  // was. With `vCheckDefault` true this can emit the signal even though the configured engine
  // exists.
  if (!stableCommandLineToolExists()) {
    emit notifyVeltoCheckFailed();
    return;
  }
  setCommandLineToolName(stableCommandLineTool());
}

void CSettings::resetCommandLineTool() {
  // A configured beta engine survives the reset. Neither file is looked for here, so
  // `checkCommandLineTool` is the call that notices a missing stable engine.
  if (isStableCommandLineTool() || isBetaCommandLineTool()) return;
  setCommandLineToolName(stableCommandLineTool());
}

// --- cached members -----------------------------------------------------------------

void CSettings::loadApplicationFont() {
  const QStringList list = gMSettings.applicationFont();
  // Unlike `loadFont`, an empty list changes nothing: the application font is itself what the
  // other two fonts fall back to.
  if (list.isEmpty()) return;
  bool ok = false;
  const QFont font = fontFromList(list, &ok);
  if (ok) QApplication::setFont(font);
}

void CSettings::loadSyntaxEditorFont() {
  loadFont(gMSettings.syntaxEditorFont(), mSyntaxEditorFont);
}

void CSettings::loadOutLogFont() { loadFont(gMSettings.outLogFont(), mOutLogFont); }

// The loaders from here on are plain copies. Defaults and blank values are already settled in
// `gMSettings`, so no rule needs repeating here.
void CSettings::loadKeywords() { mKeywords = gMSettings.keywords(); }
void CSettings::loadMplusKeywords() { mMplusKeywords = gMSettings.mplusKeywords(); }
void CSettings::loadComment() { mComment = gMSettings.comment(); }
void CSettings::loadCaseSensitive() { mCaseSensitive = gMSettings.caseSensitive(); }
void CSettings::loadDefaultCommandSet() {
  // With `false` the user's stored text is preferred, and the built-in one is used only when that
  // text is blank.
  mDefaultCommandSet = gMSettings.defaultCommandSet(false);
}
void CSettings::loadCleanBeforeRun() { mCleanBeforeRun = gMSettings.cleanBeforeRun(); }
void CSettings::loadDataCommand() { mDataCommand = gMSettings.dataCommand(); }
void CSettings::loadVariablesCommand() { mVariablesCommand = gMSettings.variablesCommand(); }
void CSettings::loadVariablesSeparator() { mVariablesSeparator = gMSettings.variablesSeparator(); }
void CSettings::loadVariablesCaseSensitive() {
  mVariablesCaseSensitive = gMSettings.variablesCaseSensitive();
}
void CSettings::loadMissingCommand() { mMissingCommand = gMSettings.missingCommand(); }
void CSettings::loadMissingValue() { mMissingValue = gMSettings.missingValue(); }
void CSettings::loadMissingAsDefault() { mMissingAsDefault = gMSettings.missingAsDefault(); }

void CSettings::loadSettings() {
  // The application font first: an empty editor or output font list takes it.
  loadApplicationFont();
  // From here the order is free, as each step fills a different member and reads none of the
  // others.
  loadSyntaxEditorFont();
  loadOutLogFont();
  loadKeywords();
  loadMplusKeywords();
  loadComment();
  loadCaseSensitive();
  loadDefaultCommandSet();
  loadCleanBeforeRun();
  loadDataCommand();
  loadVariablesCommand();
  loadVariablesSeparator();
  loadVariablesCaseSensitive();
  loadMissingCommand();
  loadMissingValue();
  loadMissingAsDefault();
}

void CSettings::apply() {
  // The reload comes before the signal, so a directly connected slot of `did_apply` already reads
  // the new members.
  loadSettings();
  emit did_apply();
}
