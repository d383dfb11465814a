#ifndef VELTO_STUDIO_SHELL_MAIN_WINDOW_HPP
#define VELTO_STUDIO_SHELL_MAIN_WINDOW_HPP

#include <QMainWindow>
#include <QPointer>
#include <QString>

namespace Ui {
class MainWindow;
}
class QCloseEvent;
class QMdiArea;
class QMdiSubWindow;
class SingleInstance;
class VSettings;
class Workspace;
namespace velto::studio {
class Updater;
struct UpdateInfo;
}

/// The one top-level window: a tabbed document area of document windows,
/// the menus and the toolbar. Actions go to the document window activated
/// last, whose states the actions mirror.
class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  /// The fixed name of the single-instance server.
  static const char* const serverName;

  /// The file this start was given (the first argument after the program),
  /// as an absolute path; empty or blank as given.
  static QString fileArgument();
  /// True when an instance already running took this start's file argument
  /// (this process ends); false when this process became the running one.
  bool checkSingleInstance();
  /// Starts an update check: at start-up (`startup` true) or asked for by
  /// the user. Nothing while the check is switched off.
  void checkForUpdates(bool startup);
  /// Fills the Examples menu from the examples folder beside the program.
  void createExamplesMenu();
  /// "Install Examples": the maintenance program is to add them after the
  /// program has ended.
  void installExamples();

  /// The user's guide that Help opens, beside the program.
  static QString guideFile();
  /// The document window of `window`, or null.
  static Workspace* workspaceOf(QMdiSubWindow* window);
  static bool isWorkspace(QWidget* widget);
  /// Switches the enabled states of the active document window, the
  /// document area and the toolbar around a modal dialog.
  void toggleEnabled();
  QMdiArea* documentArea() const;

  Ui::MainWindow* ui;
  QPointer<VSettings> mPreferences;
  Workspace* mCurrentWorkspace = nullptr;
  SingleInstance* mSingleInstance = nullptr;
  /// The updater of the most recent check; null while the check is off.
  QPointer<velto::studio::Updater> mUpdater;

 signals:
  void do_open(const QString& vImpFile);

 public slots:
  void updateButtons(Workspace* window);
  void disablePlotButtons(Workspace* window);
  void checkOutput(Workspace* window);
  void on_new();
  void on_open();
  void on_open(const QString& vImpFile);
  void on_saveAll();
  void on_about();
  void on_changelog();
  void on_changelogBase();
  void on_help();
  void on_settings();
  void on_notifyVeltoCheckFailed();
  void on_subWindowActivated(QMdiSubWindow* vMdiSubWindow);
  /// Opens every script of the example that the sending menu entry names.
  void openExample();
  void startupUpdateCheckDone(bool hasUpdates, bool hasError);
  void updateCheckDone(bool hasUpdates, bool hasError);

  void on_actionAbout_triggered();
  void on_actionHelp_triggered();
  void on_actionNew_triggered();
  void on_actionSettings_triggered();
  void on_actionOpen_triggered();
  void on_actionSave_All_triggered();
  void on_actionClose_All_triggered();
  void on_actionCheckUpdate_triggered();
  void on_actionChangelog_triggered();
  void on_actionUndo_triggered();
  void on_actionRedo_triggered();
  void on_actionCut_triggered();
  void on_actionCopy_triggered();
  void on_actionPaste_triggered();
  void on_actionSelect_All_triggered();
  void on_actionSelect_Line_triggered();
  void on_actionFind_and_Replace_triggered(bool checked);
  void on_actionStart_triggered();
  void on_actionStop_triggered();
  void on_actionAuto_Plot_triggered(bool checked);
  void on_actionPrevious_triggered();
  void on_actionNext_triggered();
  void on_actionGo_to_triggered();
  void on_actionPlot_Popout_triggered();
  void on_actionPlot_Settings_triggered();
  void on_actionZoom_In_triggered();
  void on_actionZoom_Out_triggered();
  void on_actionOutput_triggered(bool checked);
  void on_actionPlot_triggered(bool checked);
  void on_actionSave_triggered();
  void on_actionSave_As_triggered();
  void on_actionClose_triggered();
  void on_actionIndent_triggered();
  void on_actionUnindent_triggered();
  void on_actionToggle_Comment_triggered();
  void on_actionDuplicate_triggered();
  void on_actionSave_Current_Plot_triggered();
  void on_actionSave_All_Plots_triggered();
  void on_actionBase_Changelog_triggered();
  void on_actionIterations_triggered();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  /// Runs `dialog` modally with the window disabled around it.
  void runDialog(class QDialog& dialog);
  /// Calls the plot slot `slot` of the active document window, if it has one.
  void callPlotSlot(void (Workspace::*slot)());
  /// Calls a plot paging slot, then copies the paging states back.
  void pagePlots(void (Workspace::*slot)());
  /// "Go to tab...": one entry per sub-window, `active` checked.
  void rebuildGoToTab(QMdiSubWindow* active);
  /// Leaves the main window's keys to its own actions, and keeps "Go to
  /// tab..." current when `sub` goes.
  void track(QMdiSubWindow* sub);
  /// Run and Stop as the active window has them.
  void copyRunStates();
  /// The document actions that follow whether any document window is active.
  QList<QAction*> documentActions() const;
  /// The updates found by the check that reported.
  QList<velto::studio::UpdateInfo> foundUpdates() const;
  /// Offers `found` (name, version text, ...) and acts on the answer.
  void offerUpdates(const QStringList& found);
  /// The box of a check that could not be made.
  void showConnectionError();
  /// Ends the program with the maintenance program scheduled to run with
  /// `arguments` (its default ones when empty), once the window has closed
  /// through its usual questions; a refusal keeps the program running.
  void updateOnExit(const QStringList& arguments);
};

#endif
