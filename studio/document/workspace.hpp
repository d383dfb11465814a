#ifndef VELTO_STUDIO_DOCUMENT_WORKSPACE_HPP
#define VELTO_STUDIO_DOCUMENT_WORKSPACE_HPP

#include <QMainWindow>
#include <QProcess>
#include <QString>
#include <memory>

#include "files/file_handling.hpp"
#include "process/process_handling.hpp"

namespace Ui {
class Workspace;
}
class GraphingEngine;
class OutputHighlighter;
class PlotSettings;
class QCloseEvent;
class QGraphicsScene;
class QTemporaryDir;
class QTextEdit;
class SvgRender;
class WaitingSpinnerWidget;

/// One document window: a script (or an Mplus input file) in the script
/// editor with its find bar, the output pane that shows a run's report and
/// the plot pane. The main window hosts each one in a sub-window of its
/// document area, forwards its commands to the active one and mirrors the
/// states of its form's actions.
class Workspace : public QMainWindow {
  Q_OBJECT

 public:
  explicit Workspace(QWidget* parent = nullptr);
  ~Workspace() override;

  /// Open document windows: the constructor adds one, the destructor takes it away.
  static int openCount;
  /// Numbers handed to new documents so far; never lowered.
  static int untitledCounter;

  /// Title, modified mark, and the Save and Save As states.
  void updateTitle(bool modified);
  /// Asks about unsaved changes; true when the caller must not go on.
  bool maybeSave(bool withDiscard);
  /// Replaces the editor's text, as plain text, without marking the
  /// document modified.
  void setScriptText(const QString& text);
  void newDocument(const QString& file, const QString& headers, const QString& missing);
  /// Fills every empty statement of `command` in `script` with `value`.
  static QString fillCommand(const QString& script, const QString& command, const QString& value);
  void setAutoPlot(bool checked);
  void zoomIn();
  void zoomOut();

  // Engine runs.
  void parseScript();
  void clearOutput();
  bool saveOutput();
  QString outputFileName() const;

  std::unique_ptr<Ui::Workspace> ui;
  int mUntitledNumber = 0;
  QString mDataFileName;
  QString mDataHeaders;
  QString mIterationHistory;
  QString mRunEngine;
  OutputHighlighter* mOutputHighlighter = nullptr;  // owned by the output pane's document
  ProcessHandling mProcess;
  FileHandling mFile;
  bool mShortTitle = true;
  bool mModified = false;
  bool mStoppedByUser = false;
  bool mVerticalLayout = true;
  bool mAskExample = true;
  std::unique_ptr<QTemporaryDir> mTempDir;
  int mChains = 1;
  bool mPlotRequested = false;
  bool mPlotsAvailable = false;
  WaitingSpinnerWidget* mPlotSpinner = nullptr;
  WaitingSpinnerWidget* mOutputSpinner = nullptr;
  PlotSettings* mPlotSettings = nullptr;  // a window of its own, child of this one
  SvgRender* mPages = nullptr;            // the pages shown; none until a drawing ends

 signals:
  void graphs_done(Workspace* window);
  void disable_plot(Workspace* window);
  void process_finished(Workspace* window);
  void output_receieved(Workspace* window);
  void did_open();
  void did_read();
  void did_save();

 public slots:
  void on_new();
  void on_import(const QString& vDataFileName, const QString& vDataHeaders,
                 const QString& vMissingValue);
  /// Loads a file and the output file beside it; an empty name asks for a
  /// file. True when the file was opened and read.
  bool on_open(const QString& vImpFile = QString());
  bool on_save(bool vSaveAs = false);
  /// Closes the window unless its close event is refused; true when it closed.
  bool on_close();
  void on_output(bool checked);
  void on_find(bool checked);

  void on_selectAll();
  void on_copy();
  void on_cut();
  void on_paste();
  void on_undo();
  void on_redo();
  void on_clear();
  void on_selectLine();
  void on_indent();
  void on_unindent();
  void on_comment();
  void on_duplicate();

  void documentWasModified();
  void setOutLogFont();
  void update_orientation();

  // Engine runs.
  void on_run();
  void on_stop();
  void processStarted();
  void processSendOut(const QString& vData);
  void processSendErr(const QString& vData);
  void processFinished(int exitCode);
  void processErrorOccured(QProcess::ProcessError error);

  // The plot pane.
  void on_plot(bool checked);
  /// Shows the pages of the drawing that has ended, or the reason it drew nothing.
  void graphs_finished();
  void on_tb_right_clicked();
  void on_tb_left_clicked();
  void on_actionGo_to_triggered();
  void on_tb_save_plot_clicked();
  void on_tb_saveAll_plot_clicked();
  void on_tb_popout_clicked();
  void on_tb_settings_plot_clicked();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private slots:
  void on_actionNew_triggered();
  void on_actionOpen_triggered();
  void on_actionSave_triggered();
  void on_actionSaveAs_triggered();
  void on_actionClose_triggered();
  void on_actionSelect_All_triggered();
  void on_actionCut_triggered();
  void on_actionCopy_triggered();
  void on_actionPaste_triggered();
  void on_actionUndo_triggered();
  void on_actionRedo_triggered();
  void on_actionClear_triggered();
  void on_actionFind_Replace_triggered(bool vChecked);

 private:
  /// A shipped example whose folder cannot be written moves to the user's
  /// copy (made or refreshed, a changed one only when the user agrees), and
  /// the user is told where. False when it stays, so nothing may be written.
  bool leaveReadOnlyExample();
  /// `on_open` without the warning when `warn` is false: the script looked
  /// for beside an output file may be missing.
  bool openDocument(const QString& vImpFile, bool warn);
  /// Shows the output file of `script` in the output pane when it can be read.
  void showCompanionOutput(const QString& script);
  /// The output pane while it has the keyboard focus, else the editor.
  QTextEdit* focusedPane() const;
  /// Splitter orientations, halves of the window's size and the title of
  /// the output pane for the layout; `swapPolicies` exchanges the two
  /// splitters' size policies.
  void arrangePanes(bool vertical, bool swapPolicies);
  void showDocument();
  /// Paging, saving and popping out plots: disabled until a run's plots are shown.
  void disablePlotControls();

  // Engine runs.
  /// Connects the engine process to the run slots.
  void wireRuns();
  /// Draws the run's trace plots under the turning spinner; `graphs_finished`
  /// shows them.
  void renderGraphs();
  /// A run's start: the pages of the removed folder go, a drawing into it
  /// stops, the plot controls are disabled.
  void clearPlots();
  /// Starts a batch on the temporary folder; `then` runs from the event loop
  /// once it has ended, also when it could not start.
  void startDrawing(void (Workspace::*then)());
  /// The ended batch's failure text, empty when it drew; the batch goes.
  QString takeDrawing();
  void stopPlotSpinner();
  /// Controls off, no page, and the reason in the pane's title; the pane shows.
  void showPlotFailure(const QString& reason);
  void showPage(QGraphicsScene* scene);
  /// The view without a page: its background, not an empty OpenGL surface.
  void showNoPage();
  /// Pages to page through, save or pop out.
  bool pagesShown() const;
  void setPagingControls();
  void afterSaveAllDrawing();
  GraphingEngine* mDrawing = nullptr;  ///< the batch being drawn, at most one
  QGraphicsScene* mNoPage = nullptr;   ///< the empty scene shown without a page
  bool mRedraw = false;                ///< drawing asked for again while one ran
  /// The window's part of ending a run that never started.
  void becomeIdle();
  QString mRunRefusal;              ///< the pre-reading refused the script's engine
  bool mRunByGroup = false;         ///< the script runs by group: no trace files
  bool mErrorHeadingShown = false;  ///< the child's error text has its heading
};

#endif
