/*
 * Declares the preference object that the settings globals and the front end share. Each
 * preference has a key constant, and most have a const default member and a getter and setter
 * pair; the getters go through a few read rules that decide between the stored value and the
 * default. The store pointer and the data-import switch are the only members that are not const,
 * so what a getter returns depends on them and on the store alone. The project information and the
 * configuration have to be in place before the stored values mean anything.
 */
#ifndef VELTO_STUDIO_SETTINGS_M_SETTINGS_HPP
#define VELTO_STUDIO_SETTINGS_M_SETTINGS_HPP

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

// A forward declaration is enough because the class holds only a pointer to the store; code that
// uses the store itself needs the full QSettings header.
class QSettings;

/// The front end's preferences in the per-user store: one key, one built-in
/// default and one read rule per preference, plus the built-in texts, colour
/// maps and plot settings. Getters never write; setters store at once.
class MSettings : public QObject {
  Q_OBJECT

 public:
  explicit MSettings(QObject* parent = nullptr);

  QString commandLineToolName() const;
  void setCommandLineToolName(const QString& value);
  bool commandLineToolNameDontAsk() const;
  void setCommandLineToolNameDontAsk(bool value);
  /// The stored engine arguments with the commands-file keyword in front
  /// unless one entry already is that keyword.
  QStringList commandLineToolParams() const;
  // Storing a list that came from the getter is harmless: it then already holds the keyword, so
  // the next read adds no second one. With the keyword "$COMMANDS", a stored {"-x"} reads as
  // {"$COMMANDS", "-x"}, and so does that list once stored.
  void setCommandLineToolParams(const QStringList& value);
  QString commandsFileKeyword() const;
  void setCommandsFileKeyword(const QString& value);
  /// Always the built-in extension; the stored value is never read.
  QString outputExtension() const;
  void setOutputExtension(const QString& value);
  bool verticalLayout() const;
  void setVerticalLayout(bool value);
  QByteArray windowGeometry() const;
  void setWindowGeometry(const QByteArray& value);
  bool darkMode() const;
  void setDarkMode(bool value);
  QStringList applicationFont() const;
  void setApplicationFont(const QStringList& value);
  QStringList previousVersion() const;
  void setPreviousVersion(const QStringList& value);
  QVariantMap plotSettings() const;
  void setPlotSettings(const QVariantMap& value);
  QString version() const;
  void setVersion(const QString& value);

  // The data-import preferences give their stored values only while the
  // feature switch of the data import is on.
  QString dataCommand() const;
  // This setter and the others of this group store even while the switch is off, so a value just
  // set need not be what its getter then returns.
  void setDataCommand(const QString& value);
  QString variablesCommand() const;
  void setVariablesCommand(const QString& value);
  QString variablesSeparator() const;
  void setVariablesSeparator(const QString& value);
  bool variablesCaseSensitive() const;
  void setVariablesCaseSensitive(bool value);
  bool missingAsDefault() const;
  void setMissingAsDefault(bool value);
  QString missingCommand() const;
  void setMissingCommand(const QString& value);
  int missingValue() const;
  void setMissingValue(int value);

  QStringList syntaxEditorFont() const;
  void setSyntaxEditorFont(const QStringList& value);
  /// Always the built-in keyword list; the stored value is never read.
  QStringList keywords() const;
  void setKeywords(const QStringList& value);
  QString comment() const;
  void setComment(const QString& value);
  bool caseSensitive() const;
  void setCaseSensitive(bool value);
  QStringList outLogFont() const;
  void setOutLogFont(const QStringList& value);
  bool advanceHighlight() const;
  void setAdvanceHighlight(bool value);
  bool cleanBeforeRun() const;
  void setCleanBeforeRun(bool value);
  QString lastOpenFolder() const;
  void setLastOpenFolder(const QString& value);
  QString lastSaveFolder() const;
  void setLastSaveFolder(const QString& value);
  /// The text of a new script: the stored one unless it is blank or
  /// `builtIn` asks for the resource text.
  QString defaultCommandSet(bool builtIn) const;
  // Storing a blank text brings the built-in one back, since the getter falls back to the resource
  // for blank values.
  void setDefaultCommandSet(const QString& value);
  QVariantMap highlightColor() const;
  void setHighlightColor(const QVariantMap& value);
  QVariantMap highlightColorDark() const;
  void setHighlightColorDark(const QVariantMap& value);
  QString mplusToolName() const;
  void setMplusToolName(const QString& value);

  QVariantMap defaultPlotSettings() const;
  QString builtInCommandSet() const;
  QStringList builtInKeywords() const;
  QStringList mplusKeywords() const;

  /// Sets the application's organisation, domain, name and version, which
  /// decide where the store lies.
  void loadProjectInformation();
  /// Copies the data-import feature switch from `gMConfiguration`.
  void readConfiguration();

  // Raw access by key, past the read rules: a value read this way can differ from what the
  // matching getter gives, for example for a data-import key while the switch is off.
  void setValue(const QString& key, const QVariant& value);
  QVariant value(const QString& key, const QVariant& defaultValue = QVariant()) const;

 private:
  // The key texts are part of the stored data. Changing one, even its spelling, makes the value
  // that users have saved under the old text unreachable, and the default appears instead.
  static constexpr const char* kCommandLineToolName = "Velto/CommandLineToolName";
  static constexpr const char* kCommandLineToolNameDontAsk = "Velto/CommandLineToolNameDontAsk";
  static constexpr const char* kCommandLineToolParams = "Velto/CommandLineToolParams";
  static constexpr const char* kCommandsFileKeyword = "Velto/CommandsFileKeyword";
  static constexpr const char* kOutputExtension = "Velto/OutputExtension";
  static constexpr const char* kVerticalLayout = "Velto/VerticalLayout";
  static constexpr const char* kGeometry = "Velto/Geometry";
  static constexpr const char* kDarkModeSet = "Velto/DarkModeSet";
  static constexpr const char* kApplicationFont = "Application/Font";
  static constexpr const char* kPreviousVersion = "Updater/PreviousVersion";
  static constexpr const char* kPlotSettings = "Plot/Settings";
  // Has no group before a slash, unlike the other keys, so it lies at the top level of the store.
  static constexpr const char* kVersion = "Version";
  static constexpr const char* kDataCommand = "ImportData/DataCommand";
  static constexpr const char* kVariablesCommand = "ImportData/VariablesCommand";
  static constexpr const char* kVariablesSeparator = "ImportData/VariablesSeparator";
  static constexpr const char* kVariablesCaseSensitive = "ImportData/VariablesCasesensetive";
  static constexpr const char* kMissingAsDefault = "ImportData/MissingAsDefault";
  // This key and the next lie in the editor's group although their getters belong to the
  // data-import preferences. Code that handles the "ImportData" group as a whole does not reach
  // them.
  static constexpr const char* kMissingCommand = "SyntaxEditor/MissingCommand";
  static constexpr const char* kMissingValue = "SyntaxEditor/MissingValue";
  static constexpr const char* kSyntaxEditorFont = "SyntaxEditor/Font";
  static constexpr const char* kKeywords = "SyntaxEditor/Keywords";
  static constexpr const char* kComment = "SyntaxEditor/Comment";
  static constexpr const char* kCaseSensitive = "SyntaxEditor/Casesensetive";
  static constexpr const char* kOutLogFont = "SyntaxEditor/OutLogFont";
  static constexpr const char* kAdvanceHighlight = "SyntaxEditor/AdvanceHighlight";
  static constexpr const char* kCleanBeforeRun = "SyntaxEditor/CleanBeforeRun";
  static constexpr const char* kLastOpenFolder = "SyntaxEditor/LastOpenFolder";
  static constexpr const char* kLastSaveFolder = "SyntaxEditor/LastSaveFolder";
  static constexpr const char* kDefaultCommandSet = "SyntaxEditor/DefaultCommandSet";
  static constexpr const char* kHighlightColor = "SyntaxEditor/HighlightColor";
  static constexpr const char* kHighlightColorDark = "SyntaxEditor/HighlightColorDark";
  static constexpr const char* kMplusToolName = "Misc/MplusToolName";
  // A value, not a key, unlike the constants above it.
  static constexpr const char* kDefaultCommandsFileKeyword = "$COMMANDS";

  // Read rules.
  bool storedElseDefault(const char* key, bool builtIn) const;
  QString nonBlank(const char* key, const QString& builtIn) const;
  // Works in QVariant so that one rule can serve texts, flags and the whole number of the
  // data-import preferences; the getter converts the result to its own type.
  QVariant importGated(const char* key, const QVariant& builtIn) const;

  // The defaults are const, so the constructor's initialiser list has to set them. They are
  // initialised in the order declared here, whatever the order in that list, so a default built
  // from another has to stand below it.
  const QString mDefaultVersion;
  const QStringList mDefaultPreviousVersion;
  const QVariantMap mDefaultHighlightColor;
  const QVariantMap mDefaultPlotSettings;
  const QVariantMap mDefaultHighlightColorDark;
  const QStringList mDefaultApplicationFont;
  const QStringList mDefaultSyntaxEditorFont;
  const QString mDefaultComment;
  const bool mDefaultCaseSensitive;
  const QStringList mDefaultOutLogFont;
  const bool mDefaultCleanBeforeRun;
  const bool mDefaultAdvanceHighlight;
  const QString mDefaultLastOpenFolder;
  const QString mDefaultLastSaveFolder;
  const QString mDefaultCommandSetResource;
  // Must have no leading dot: the main window compares the output extension with
  // QFileInfo::suffix(), which leaves the dot out.
  const QString mDefaultOutputExtension;
  const bool mDefaultVerticalLayout;
  const QByteArray mDefaultWindowGeometry;
  const QString mDefaultDataCommand;
  const QString mDefaultVariablesCommand;
  const QString mDefaultMissingCommand;
  const QString mDefaultVariablesSeparator;
  const bool mDefaultVariablesCaseSensitive;
  const qint32 mDefaultMissingValue;
  const bool mDefaultMissingAsDefault;
  const bool mDefaultDarkMode;

  // A QSettings object fixes its location when it is built, so the names that
  // loadProjectInformation() sets have to be in place before that.
  QSettings* mSettingsStore;
  // A copy of the switch, so a later change in the configuration has no effect here until
  // readConfiguration() runs again.
  bool mImportDataVisible;
};

// Built before `main`, so no application object exists yet while its constructor runs. Static
// objects in other translation units have no fixed order relative to it and must not use it in
// their constructors.
extern MSettings gMSettings;

#endif
