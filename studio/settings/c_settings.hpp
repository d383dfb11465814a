#ifndef VELTO_STUDIO_SETTINGS_C_SETTINGS_HPP
#define VELTO_STUDIO_SETTINGS_C_SETTINGS_HPP

#include <QByteArray>
#include <QFont>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

/// The one access point to the preferences: forwards to `gMSettings`, keeps
/// the values read most often in public members, reloads them on `do_apply`
/// and announces it with `did_apply`, and locates the engine program.
class CSettings : public QObject {
  Q_OBJECT

 public:
  explicit CSettings(QObject* parent = nullptr);

  QString commandLineToolName() const;
  void setCommandLineToolName(const QString& value);
  QStringList commandLineToolParams() const;
  void setCommandLineToolParams(const QStringList& value);
  QString commandsFileKeyword() const;
  void setCommandsFileKeyword(const QString& value);
  QString outputExtension() const;
  void setOutputExtension(const QString& value);
  bool verticalLayout() const;
  void setVerticalLayout(bool value);
  QByteArray windowGeometry() const;
  void setWindowGeometry(const QByteArray& value);
  bool darkMode() const;
  void setDarkMode(bool value);
  QStringList previousVersion() const;
  void setPreviousVersion(const QStringList& value);
  QVariantMap plotSettings() const;
  void setPlotSettings(const QVariantMap& value);
  QString version() const;
  void setVersion(const QString& value);
  bool advanceHighlight() const;
  void setAdvanceHighlight(bool value);
  QString lastOpenFolder() const;
  void setLastOpenFolder(const QString& value);
  QString lastSaveFolder() const;
  void setLastSaveFolder(const QString& value);
  QVariantMap highlightColor() const;
  void setHighlightColor(const QVariantMap& value);
  QVariantMap highlightColorDark() const;
  void setHighlightColorDark(const QVariantMap& value);
  QString mplusToolName() const;
  void setMplusToolName(const QString& value);

  // Setters of cached values: the members change on the next `apply`.
  void setDataCommand(const QString& value);
  void setVariablesCommand(const QString& value);
  void setVariablesSeparator(const QString& value);
  void setVariablesCaseSensitive(bool value);
  void setMissingAsDefault(bool value);
  void setMissingCommand(const QString& value);
  void setMissingValue(int value);
  void setKeywords(const QStringList& value);
  void setComment(const QString& value);
  void setCaseSensitive(bool value);
  void setCleanBeforeRun(bool value);
  void setDefaultCommandSet(const QString& value);

  QVariantMap defaultPlotSettings() const;
  /// The entry of `key` in the plot settings; invalid when there is none.
  QVariant plotSetting(const QString& key) const;
  /// Stores the built-in text of a new script as the user's.
  void resetDefaultCommandSet();

  QFont currentApplicationFont() const;
  /// A font from [family, point size]. `ok` only reports that the list had
  /// two entries: a blank family or a size that is no number keeps the
  /// default's.
  static QFont fontFromList(const QStringList& list, bool* ok = nullptr);
  // The font setters apply at once and store the font.
  void setApplicationFont(const QString& family, int size);
  void setSyntaxEditorFont(const QString& family, int size);
  void setOutLogFont(const QString& family, int size);

  QString stableCommandLineTool() const;
  QString betaCommandLineTool() const;
  bool stableCommandLineToolExists() const;
  bool betaCommandLineToolExists() const;
  bool commandLineToolExists() const;
  bool hasCommandLineTool() const;
  bool isStableCommandLineTool() const;
  bool isBetaCommandLineTool() const;
  /// On a new front-end version: anything but exactly the stable or the beta
  /// engine becomes the stable engine, present or not.
  void resetCommandLineTool();

  // One-member reloads, each a step of `loadSettings`.
  void loadApplicationFont();
  void loadSyntaxEditorFont();
  void loadOutLogFont();
  void loadKeywords();
  void loadMplusKeywords();
  void loadComment();
  void loadCaseSensitive();
  void loadDefaultCommandSet();
  void loadCleanBeforeRun();
  void loadDataCommand();
  void loadVariablesCommand();
  void loadVariablesSeparator();
  void loadVariablesCaseSensitive();
  void loadMissingCommand();
  void loadMissingValue();
  void loadMissingAsDefault();

  QFont mSyntaxEditorFont;
  QStringList mKeywords;
  QStringList mMplusKeywords;
  QString mComment;
  bool mCaseSensitive = false;
  QFont mOutLogFont;
  QString mDefaultCommandSet;
  bool mCleanBeforeRun = false;
  QString mDataCommand;
  QString mVariablesCommand;
  QString mMissingCommand;
  QString mVariablesSeparator;
  bool mVariablesCaseSensitive = false;
  int mMissingValue = 0;
  bool mMissingAsDefault = false;

 signals:
  void do_apply();
  void did_apply();
  void do_checkCommandLineTool();
  void notifyVeltoCheckFailed();

 public slots:
  /// Makes sure an engine is configured: the stable engine replaces a
  /// configured one that is missing, or any when `vCheckDefault` is true;
  /// without a stable engine `notifyVeltoCheckFailed` is emitted instead.
  void checkCommandLineTool(bool vCheckDefault = false);
  void loadSettings();
  void apply();
};

extern CSettings gCSettings;

#endif
