/*
 * Builds a document window around its form and keeps its layout, fonts and edit commands in step
 * with the settings and the keyboard focus. The constructor prepares the panes, connects the run,
 * file, find and plot-settings objects, and applies the font and layout settings once itself
 * before subscribing to did_apply for later changes. Menu actions pass through the public slots
 * that other windows can call too. Selecting, copying and zooming act on the focused pane, while
 * commands that change text go to the script editor.
 */
#include "document/workspace.hpp"

#include <QDebug>
#include <QGraphicsScene>
#include <QMdiSubWindow>
#include <QPalette>
#include <QTemporaryDir>
#include <QTextCursor>
#include <utility>

#include "editor/output_highlighter.hpp"
#include "platform/waiting_spinner_widget.hpp"
#include "plots/graphing_engine.hpp"
#include "plots/plot_settings.hpp"
#include "plots/plot_viewport.hpp"
#include "settings/c_settings.hpp"
#include "ui_workspace.h"

int Workspace::openCount = 0;
int Workspace::untitledCounter = 0;

Workspace::Workspace(QWidget* parent) : QMainWindow(parent), ui(std::make_unique<Ui::Workspace>()) {
  // setupUi also connects the on_<object>_<signal> slots by name, so renaming a form action or its
  // slot breaks that link.
  ui->setupUi(this);
  ++openCount;
  // The Tab key types into the script instead of moving the focus on.
  ui->te_SyntaxEditor->setTabChangesFocus(false);

  mOutputHighlighter = new OutputHighlighter(ui->te_Out->document());
  // The highlighter's colours follow the window's background: a light grey of 240 out of 255 has
  // lightness 0.94 and takes the light set.
  if (palette().color(QPalette::Window).lightnessF() > 0.5)
    mOutputHighlighter->setLightColors();
  else
    mOutputHighlighter->setDarkColors();

  mTempDir = std::make_unique<QTemporaryDir>();

  ui->te_Out->setWordWrapMode(QTextOption::NoWrap);
  ui->te_Out->setFont(gCSettings.mOutLogFont);

  // The output and plot panes stay hidden until there is something to show.
  ui->actionOutput->setChecked(false);
  ui->dockOut->hide();
  ui->actionPlot->setChecked(false);
  ui->dockGraph->hide();
  ui->actionStop->setEnabled(false);
  disablePlotControls();
  // An OpenGL viewport before the window is first shown makes the window
  // compose OpenGL from the start: the first one put into a window already on
  // the screen paints nothing.
  ui->graphicsView->setViewport(newPlotViewport());
  ui->graphicsView->setBackgroundBrush(palette().base());
  mNoPage = new QGraphicsScene(this);
  showNoPage();

  wireRuns();

  mFile.mOpenTitle = tr("Select Syntax File to Open");
  mFile.mPattern = QStringLiteral("*.imp *.txt *.velto-out *.inp *.out");
  connect(&mFile, &FileHandling::did_open, this, &Workspace::did_open);
  connect(&mFile, &FileHandling::did_read, this, &Workspace::did_read);
  connect(&mFile, &FileHandling::did_save, this, &Workspace::did_save);

  ui->wFind->hide();
  ui->wFind->mTextEdit = ui->te_SyntaxEditor;
  connect(ui->wFind, &WTextFinder::do_close, ui->actionFind_Replace, &QAction::setChecked);

  // The document's plot settings open as a window of their own; accepting
  // changed values draws the plots again.
  mPlotSettings = new PlotSettings(this);
  mPlotSettings->setWindowFlags(Qt::Sheet);
  connect(mPlotSettings, &PlotSettings::needs_Render, this, &Workspace::renderGraphs);

  setOutLogFont();
  connect(&gCSettings, &CSettings::did_apply, this, &Workspace::setOutLogFont);

  mVerticalLayout = gCSettings.verticalLayout();
  // Policies are exchanged at the start only for the horizontal layout, so the form's own policies
  // belong to the vertical one.
  arrangePanes(mVerticalLayout, !mVerticalLayout);
  connect(&gCSettings, &CSettings::did_apply, this, &Workspace::update_orientation);
}

Workspace::~Workspace() {
  --openCount;
  // A batch still drawing stops before its folder goes.
  delete mDrawing;
  // The temporary folder goes with its contents when mTempDir is destroyed.
}

// --- panes ------------------------------------------------------------------------

void Workspace::disablePlotControls() {
  // Buttons and menu actions are separate objects, so a new plot control needs its place in the
  // matching list.
  for (QToolButton* control :
       {ui->tb_left, ui->tb_right, ui->tb_popout, ui->tb_save_plot, ui->tb_saveAll_plot})
    control->setEnabled(false);
  for (QAction* control : {ui->actionPrevious, ui->actionNext, ui->actionPlot_Popout,
                           ui->actionSave_Cur_Plot, ui->actionSave_All_Plots, ui->actionGo_to})
    control->setEnabled(false);
}

// For a 1200 x 800 window with vertical set, splitter puts its panes side by side at 600 each and
// splitter_2 stacks its panes at 400 each. Without it the two splitters trade roles. QSplitter
// treats these sizes as proportions and fits them to the room it really has.
void Workspace::arrangePanes(bool vertical, bool swapPolicies) {
  ui->splitter->setOrientation(vertical ? Qt::Horizontal : Qt::Vertical);
  ui->splitter_2->setOrientation(vertical ? Qt::Vertical : Qt::Horizontal);
  QSplitter* upright = vertical ? ui->splitter_2 : ui->splitter;
  QSplitter* across = vertical ? ui->splitter : ui->splitter_2;
  const int halfHeight = height() / 2;
  const int halfWidth = width() / 2;
  upright->setSizes({halfHeight, halfHeight});
  across->setSizes({halfWidth, halfWidth});
  // The exchange undoes itself when repeated, so it may run only when the layout really changes.
  if (swapPolicies) {
    const QSizePolicy policy = ui->splitter->sizePolicy();
    ui->splitter->setSizePolicy(ui->splitter_2->sizePolicy());
    ui->splitter_2->setSizePolicy(policy);
  }
  ui->lblOutTitle->setVisible(vertical);
}

void Workspace::update_orientation() {
  const bool vertical = gCSettings.verticalLayout();
  // did_apply also comes when other settings changed; without this return the size policies would
  // be swapped wrongly and the user's pane sizes reset to halves.
  if (vertical == mVerticalLayout) return;
  arrangePanes(vertical, true);
  mVerticalLayout = vertical;
  qDebug() << (vertical ? "Vertical" : "Horizontal");
}

// Runs at construction and on each did_apply, so a tick set through setAutoPlot lasts only until
// the stored setting is read again.
void Workspace::setOutLogFont() {
  ui->actionAuto_plot->setChecked(gCSettings.plotSetting(QStringLiteral("autoPlot")).toBool());
  ui->te_Out->setFont(gCSettings.mOutLogFont);
}

void Workspace::setAutoPlot(bool checked) { ui->actionAuto_plot->setChecked(checked); }

void Workspace::on_output(bool checked) { ui->actionOutput->setChecked(checked); }

void Workspace::on_find(bool checked) { ui->actionFind_Replace->setChecked(checked); }

// --- editing ----------------------------------------------------------------------

QTextEdit* Workspace::focusedPane() const {
  // The editor is also the answer when the focus is elsewhere, such as in the find bar.
  if (ui->te_Out->hasFocus()) return ui->te_Out;
  return ui->te_SyntaxEditor;
}

void Workspace::on_selectAll() { focusedPane()->selectAll(); }
void Workspace::on_copy() { focusedPane()->copy(); }
void Workspace::zoomIn() { focusedPane()->zoomIn(); }
void Workspace::zoomOut() { focusedPane()->zoomOut(); }

// These go to the editor even while the output pane has the focus, so they never change the report
// shown there.
void Workspace::on_cut() { ui->te_SyntaxEditor->cut(); }
void Workspace::on_paste() { ui->te_SyntaxEditor->paste(); }
void Workspace::on_undo() { ui->te_SyntaxEditor->undo(); }
void Workspace::on_redo() { ui->te_SyntaxEditor->redo(); }

// Through the text cursor, so the editor's undo brings the text back.
void Workspace::on_clear() {
  ui->te_SyntaxEditor->selectAll();
  ui->te_SyntaxEditor->textCursor().removeSelectedText();
}

void Workspace::on_selectLine() { ui->te_SyntaxEditor->selectLine(); }
void Workspace::on_indent() { ui->te_SyntaxEditor->addIndent(); }
void Workspace::on_unindent() { ui->te_SyntaxEditor->unIndent(); }
void Workspace::on_comment() { ui->te_SyntaxEditor->comment(); }
void Workspace::on_duplicate() { ui->te_SyntaxEditor->duplicateSelection(); }

// --- the form's actions -----------------------------------------------------------

void Workspace::on_actionNew_triggered() {
  // maybeSave returns true when the user's answer forbids going on, hence the negation here and in
  // Open.
  if (!maybeSave(true)) on_new();
}

void Workspace::on_actionOpen_triggered() {
  if (!maybeSave(true)) on_open();
}

void Workspace::on_actionSave_triggered() { on_save(false); }
void Workspace::on_actionSaveAs_triggered() { on_save(true); }
void Workspace::on_actionClose_triggered() { on_close(); }
void Workspace::on_actionSelect_All_triggered() { on_selectAll(); }
void Workspace::on_actionCut_triggered() { on_cut(); }
void Workspace::on_actionCopy_triggered() { on_copy(); }
void Workspace::on_actionPaste_triggered() { on_paste(); }
void Workspace::on_actionUndo_triggered() { on_undo(); }
void Workspace::on_actionRedo_triggered() { on_redo(); }
void Workspace::on_actionClear_triggered() { on_clear(); }

// Reacts to the user's own click: setChecked, which on_find and the find bar's do_close use, emits
// toggled but not triggered. Unticking hands the keyboard back to the script.
void Workspace::on_actionFind_Replace_triggered(bool vChecked) {
  if (!vChecked) ui->te_SyntaxEditor->setFocus();
}
