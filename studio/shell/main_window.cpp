/*
 * Runs the main window: it opens scripts in sub-windows, passes menu and toolbar actions to the
 * active document and mirrors that document's states in its own actions. on_subWindowActivated
 * sets mCurrentWorkspace, the state that the forwarding slots test for null and use. Signals of
 * the documents come back to updateButtons, disablePlotButtons and checkOutput, which ignore a
 * document that is not the active one. Update checks answer by signal, and an accepted update
 * first closes the window, so that unsaved work is asked about, before the updater is scheduled
 * and the program exits.
 */
#include "shell/main_window.hpp"

#include <algorithm>

#include <QCloseEvent>
#include <QCollator>
#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include "addresses.hpp"
#include "dialogs/change_log.hpp"
#include "dialogs/change_log_base.hpp"
#include "dialogs/update_offer.hpp"
#include "dialogs/v_about.hpp"
#include "document/workspace.hpp"
#include "files/file_handling.hpp"
#include "platform/dialogs.hpp"
#include "platform/program_folder.hpp"
#include "platform/updater.hpp"
#include "preferences/v_settings.hpp"
#include "settings/c_settings.hpp"
#include "shell/application.hpp"
#include "shell/single_instance.hpp"
#include "ui_main_window.h"
#include "ui_workspace.h"
#include <velto_version.hpp>

// The sending and the listening side both use this name, so a second start finds the first only
// while both programs have the same text here.
const char* const MainWindow::serverName = "velto-gui-application-server";

namespace {

// Used both to list the examples and to open one, so a folder name stored in a menu entry leads
// back to the folder it came from.
QString examplesFolder() {
  return velto::studio::programFolder() + QStringLiteral("/User Guide Examples");
}

}  // namespace

// The form has to be set up first, since everything below uses its actions and its area. The
// examples menu needs no setting and comes last.
MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), ui(new Ui::MainWindow) {
  ui->setupUi(this);

  connect(&gCSettings, &CSettings::notifyVeltoCheckFailed, this,
          &MainWindow::on_notifyVeltoCheckFailed);
  // on_open is overloaded: the version without arguments shows a file dialog, so qOverload has to
  // name the one that takes a path.
  connect(this, &MainWindow::do_open, this, qOverload<const QString&>(&MainWindow::on_open));
  // The cast gives null when the application object is not an Application; the platform's
  // file-open requests are then not connected, and the window works without them.
  if (auto* application = qobject_cast<Application*>(QCoreApplication::instance()))
    connect(application, &Application::do_open, this,
            qOverload<const QString&>(&MainWindow::on_open));

  ui->actionAbout->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Exclam));
  ui->actionHelp->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Question));
  ui->actionCheckUpdate->setEnabled(velto::studio::updateCheckSwitchedOn());

  connect(ui->centralWidget, &QMdiArea::subWindowActivated, this,
          &MainWindow::on_subWindowActivated);

  // At startup the result goes to the quiet handler, which says nothing when the program is up to
  // date and leaves out updates the user has skipped.
  checkForUpdates(true);
  // With Qt::NoContextMenu a right click would pass to the main window, whose standard menu can
  // hide the toolbar; this policy stops the click here.
  ui->mainToolBar->setContextMenuPolicy(Qt::PreventContextMenu);

  // A new front-end version starts from the shipped plot settings, new-script
  // text and engine.
  const QString version = QStringLiteral(" %1.%2.%3")
                              .arg(velto::version_major)
                              .arg(velto::version_minor)
                              .arg(velto::version_patch);
  // Only equality is tested, so a change to an older version resets the settings too. The text
  // begins with a space, as in " 4.2.0"; changing this format makes the stored text differ once
  // and causes one more reset.
  if (version != gCSettings.version()) {
    gCSettings.setVersion(version);
    gCSettings.setPlotSettings(gCSettings.defaultPlotSettings());
    gCSettings.resetDefaultCommandSet();
    gCSettings.resetCommandLineTool();
    // Sent after all the resets, so whoever reacts to it reads the new values.
    emit gCSettings.do_apply();
  }

  // An empty array means that no geometry was stored, and the window keeps the form's size.
  const QByteArray geometry = gCSettings.windowGeometry();
  if (!geometry.isEmpty()) restoreGeometry(geometry);

  createExamplesMenu();
}

MainWindow::~MainWindow() {
  // The base destructor deletes the document windows: by then this is no
  // MainWindow, so their signals and the area's must not reach its slots.
  ui->centralWidget->disconnect(this);
  for (QMdiSubWindow* sub : ui->centralWidget->subWindowList()) {
    // Also cuts the destroyed connection made in track(), whose lambda would otherwise run for
    // this window while it is being taken down.
    sub->disconnect(this);
    if (Workspace* window = workspaceOf(sub)) window->disconnect(this);
  }
  // on_settings builds the preferences window without a parent, so no parent deletes it.
  delete mPreferences;
  // Comes after the loop, which still needs ui->centralWidget. This frees only the form object;
  // the widgets are children of the window and go with it.
  delete ui;
}

QMdiArea* MainWindow::documentArea() const { return ui->centralWidget; }

// Compares the exact class name, so a class derived from Workspace does not count as one. A null
// widget gives false.
bool MainWindow::isWorkspace(QWidget* widget) {
  return widget && QLatin1String(widget->metaObject()->className()) == QLatin1String("Workspace");
}

// Gives null for a null sub-window and for one that holds something other than a Workspace, so
// callers skip such windows. The static_cast relies on the class name having matched.
Workspace* MainWindow::workspaceOf(QMdiSubWindow* window) {
  if (!window || !isWorkspace(window->widget())) return nullptr;
  return static_cast<Workspace*>(window->widget());
}

// Flips the states instead of setting them, so calls have to come in pairs around a dialog: the
// first locks the window, the second unlocks it. The same document has to be active at both calls.
void MainWindow::toggleEnabled() {
  if (mCurrentWorkspace) mCurrentWorkspace->setEnabled(!mCurrentWorkspace->isEnabled());
  ui->centralWidget->setEnabled(!ui->centralWidget->isEnabled());
  ui->mainToolBar->setEnabled(!ui->mainToolBar->isEnabled());
}

// --- single instance, examples, updates ----------------------------------------------

QString MainWindow::fileArgument() {
  // Only the first argument after the program name is used. Without one the result is empty, and
  // checkSingleInstance sends it all the same.
  const QStringList arguments = QCoreApplication::arguments();
  const QString file = arguments.size() > 1 ? arguments.at(1) : QString();
  // The running instance may have another working folder: a relative path
  // means this start's.
  if (file.trimmed().isEmpty()) return file;
  // Started in /home/a with "x.imp", this gives "/home/a/x.imp".
  return QFileInfo(file.trimmed()).absoluteFilePath();
}

// True means that a running instance has taken the file name, and this process does not listen.
// False means that this process is now the one that later starts will reach.
bool MainWindow::checkSingleInstance() {
  const QString file = fileArgument();
  mSingleInstance = new SingleInstance(this);
  // Sending has to be tried before listening, because its failure is what shows that no other
  // instance is there.
  if (mSingleInstance->send(QString::fromLatin1(serverName), {file})) {
    qDebug() << "Another Instance Running";
    return true;
  }
  mSingleInstance->listen(QString::fromLatin1(serverName));
  connect(mSingleInstance, &SingleInstance::readyRead, this,
          qOverload<const QString&>(&MainWindow::on_open));
  return false;
}

// Sorts each example folder by its name. "Ex4.1 - Linear Regression" goes to the submenu for
// "Ex4", a name without a dot goes to the convergence entry, and a dotted name with an unlisted
// prefix is left out.
void MainWindow::createExamplesMenu() {
  QMenu* menu = ui->menuExamples;
  const QDir folder(examplesFolder());
  if (!folder.exists()) {
    menu->addAction(tr("No Examples"))->setEnabled(false);
    QAction* install = menu->addAction(tr("Install Examples"));
    // Installing goes through updateOnExit, which needs the updater that checkForUpdates creates
    // only while this switch is on.
    install->setEnabled(velto::studio::updateCheckSwitchedOn());
    connect(install, &QAction::triggered, this, &MainWindow::installExamples,
            Qt::DirectConnection);
    qDebug() << "FAILED";
    return;
  }

  QStringList names = folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  // The C locale compares code points and knows no numeric mode: such a
  // system sorts as English does.
  QLocale locale;
  if (locale.language() == QLocale::C) locale = QLocale(QLocale::English);
  QCollator collator(locale);
  collator.setNumericMode(true);  // Ex4.9 before Ex4.10
  std::sort(names.begin(), names.end(), collator);

  QAction* convergence = menu->addAction(tr("Convergence Diagnostics"));
  const QList<QPair<QString, QString>> groups{
      {QStringLiteral("Ex4"), tr("Regression Models")},
      {QStringLiteral("Ex5"), tr("Path Analysis and Latent Variable Models")},
      {QStringLiteral("Ex6"), tr("Multilevel Models")},
      {QStringLiteral("Ex7"), tr("Missing Not at Random Processes")},
      {QStringLiteral("Ex8"), tr("Simulating Data")}};
  // Maps the prefix before the first dot to its submenu. The submenus appear in the order of the
  // list above, and also when no example falls into them.
  QMap<QString, QMenu*> subMenus;
  for (const auto& group : groups) subMenus.insert(group.first, menu->addMenu(group.second));

  for (const QString& name : names) {
    if (!name.contains(QLatin1Char('.'))) {
      // The last such folder in sort order is the one the entry opens.
      convergence->setData(name);
      // This line runs once for each folder without a dot; without the unique connection, one
      // click would then open the example several times.
      connect(convergence, &QAction::triggered, this, &MainWindow::openExample,
              Qt::UniqueConnection);
      continue;
    }
    // "Ex4.10 - Name" gives "Ex4". A prefix that is not in the map, such as "Ex9", gives null, and
    // the folder is passed over.
    QMenu* subMenu = subMenus.value(name.section(QLatin1Char('.'), 0, 0));
    if (!subMenu) continue;
    // "Ex4.1 - Linear Regression" is listed as "Linear Regression".
    QAction* entry = subMenu->addAction(name.mid(name.indexOf(QLatin1Char('-')) + 2));
    // The visible text has lost the number, so the full folder name is kept as data for
    // openExample to build the path from.
    entry->setData(name);
    connect(entry, &QAction::triggered, this, &MainWindow::openExample);
  }
}

// Finds its folder through sender(), so it works only as the slot of a menu action; called
// directly, it has no action and returns.
void MainWindow::openExample() {
  auto* action = qobject_cast<QAction*>(sender());
  if (!action) {
    qDebug() << "No Action found.";
    return;
  }
  const QDir folder(examplesFolder() + QLatin1Char('/') + action->data().toString());
  if (!folder.exists()) {
    dialogs::ask(dialogs::Request::message(
        this, QMessageBox::Warning, tr("Error!"),
        tr("Cannot find selected example.\n\n Check that they have been downloaded in the "
           "updater."),
        QMessageBox::Ok, QMessageBox::NoButton, Qt::Sheet));
    qDebug() << "No File Found";
    return;
  }
  // QDir matches name patterns without regard to case, so "A.IMP" is found as well. The scripts
  // open in name order, each in its own window.
  const QStringList scripts = folder.entryList({QStringLiteral("*.imp")}, QDir::Files,
                                               QDir::Name | QDir::IgnoreCase);
  for (const QString& script : scripts) {
    qDebug() << "Opening: " << script;
    on_open(folder.filePath(script));
  }
}

// The installation does not happen while the program runs: the window has to close first, and the
// updater then gets this argument on exit.
void MainWindow::installExamples() { updateOnExit({QStringLiteral("--manage-packages")}); }

// The flag only chooses the slot that gets the result. With checks switched off no updater is
// created, and if none was created before, updateOnExit does nothing.
void MainWindow::checkForUpdates(bool startup) {
  if (!velto::studio::updateCheckSwitchedOn()) return;
  // An earlier check's updater stays a child of the window.
  mUpdater = new velto::studio::Updater(
      velto::studio::programFolder() + QLatin1Char('/') + velto::studio::maintenanceProgramName(),
      this);
  // Connected before the check starts, so a result that comes at once is not lost.
  connect(mUpdater, &velto::studio::Updater::checkUpdatesDone, this,
          startup ? &MainWindow::startupUpdateCheckDone : &MainWindow::updateCheckDone);
  mUpdater->checkForUpdates();
}

// Each check has its own updater, so the one that sent the signal may be older than mUpdater; its
// list is the one that belongs to the result. Outside a signal the newest updater serves, and
// without any the list is empty.
QList<velto::studio::UpdateInfo> MainWindow::foundUpdates() const {
  auto* updater = qobject_cast<velto::studio::Updater*>(sender());
  if (!updater) updater = mUpdater;
  return updater ? updater->updateInfo() : QList<velto::studio::UpdateInfo>();
}

void MainWindow::startupUpdateCheckDone(bool hasUpdates, bool hasError) {
  qDebug() << "Has updates:" << hasUpdates << "\nHas errors:" << hasError;
  if (hasError) {
    showConnectionError();
    return;
  }
  if (!hasUpdates) return;
  const QList<velto::studio::UpdateInfo> updates = foundUpdates();
  if (updates.isEmpty()) return;

  // A flat list of name and version in turn, for the first two updates at most, so it holds two or
  // four entries.
  QStringList current;
  for (int i = 0; i < std::min<int>(2, int(updates.size())); ++i)
    current << updates.at(i).name << updates.at(i).version.toString();
  const QStringList skipped = gCSettings.previousVersion();
  qDebug() << "Current Version = " << current;
  qDebug() << "Previous Version = " << skipped;
  bool skip = false;
  // A single update is skipped when its pair stands anywhere in the stored list; two updates are
  // skipped only when the whole list is the same, order included. With {A, 1, B, 2} stored,
  // finding {B, 2} matches at i = 2 and is skipped, while {B, 2, A, 1} is offered.
  if (current.size() == 2) {
    for (int i = 0; i + 1 < skipped.size() && !skip; i += 2)
      skip = skipped.at(i) == current.at(0) && skipped.at(i + 1) == current.at(1);
  } else {
    skip = skipped == current;
  }
  if (skip) {
    qDebug() << "User chose to skip this update!";
    return;
  }
  offerUpdates(current);
}

// The answer to a check the user asked for: unlike the startup handler, it reports when nothing is
// new and does not consult the skipped versions.
void MainWindow::updateCheckDone(bool hasUpdates, bool hasError) {
  qDebug() << "Has updates:" << hasUpdates << "\nHas errors:" << hasError;
  if (hasError) {
    showConnectionError();
    return;
  }
  if (hasUpdates) {
    const QList<velto::studio::UpdateInfo> updates = foundUpdates();
    if (updates.isEmpty()) return;
    const int offered = updates.size() == 2 ? 2 : 1;
    QStringList found;
    for (int i = 0; i < offered; ++i)
      found << updates.at(i).name << updates.at(i).version.toString();
    offerUpdates(found);
    return;
  }
  dialogs::Request box = dialogs::Request::message(this, QMessageBox::NoIcon, tr("Update Check"),
                                                   tr("Velto is up to date!"), QMessageBox::Ok,
                                                   QMessageBox::NoButton, Qt::Sheet);
  // The answer gives the position of the pressed button in this list, so 0 stands for this one.
  box.extraButtons = {{tr("Open Updater"), QMessageBox::ActionRole}};
  // Only the button itself opens the updater, not a box closed otherwise.
  if (dialogs::ask(box).extraButton == 0) updateOnExit({});
}

// Splits the flat list into two lists of equal length: {A, 1, B, 2} becomes names {A, B} and
// versions {1, 2}. A last entry without a partner is dropped.
void MainWindow::offerUpdates(const QStringList& found) {
  QStringList names, versions;
  for (int i = 0; i + 1 < found.size(); i += 2) {
    names << found.at(i);
    versions << found.at(i + 1);
  }
  toggleEnabled();
  const int result = update_offer::offer(names, versions);
  toggleEnabled();
  if (result != QDialog::Accepted) {
    qDebug() << "No was clicked";
    return;
  }
  qDebug() << "Yes was clicked";
  updateOnExit({});
}

void MainWindow::showConnectionError() {
  dialogs::Request box = dialogs::Request::message(
      this, QMessageBox::NoIcon, tr("Error!"),
      tr("Unable to connect to check for update.\nPlease manually check at ") +
          QString::fromLatin1(velto::studio::addresses::web_host),
      QMessageBox::Ok, QMessageBox::NoButton, Qt::Sheet);
  box.extraButtons = {{tr("Open URL"), QMessageBox::ActionRole}};
  if (dialogs::ask(box).extraButton == 0)
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(velto::studio::addresses::web_page)));
}

// close() runs the whole closing procedure and returns false when a document refuses; then neither
// the updater nor the exit follows, and the program goes on as before.
void MainWindow::updateOnExit(const QStringList& arguments) {
  if (!mUpdater) return;
  // Unsaved documents and a running engine get their usual questions first.
  if (!close()) return;
  if (arguments.isEmpty())
    mUpdater->runUpdaterOnExit();
  else
    mUpdater->runUpdaterOnExit(arguments);
  // Ends the event loop explicitly, because closing the window does not by itself guarantee that
  // the loop ends.
  QCoreApplication::exit(0);
}

void MainWindow::on_actionCheckUpdate_triggered() { checkForUpdates(false); }

// --- opening and saving ---------------------------------------------------------------

void MainWindow::on_new() {
  // addSubWindow wraps the document in a sub-window, which becomes its parent and deletes it.
  auto* window = new Workspace;
  track(ui->centralWidget->addSubWindow(window));
  window->on_new();
}

void MainWindow::on_open(const QString& vImpFile) {
  const QString name = vImpFile.trimmed();
  // A second start without a file sends an empty name, which ends here.
  if (name.isEmpty()) return;
  const QFileInfo info(name);
  // This name serves only to find a document that is already open; a new window gets the path as
  // it was passed. With "ext" as the output extension, /a/m.v2.ext is looked up as /a/m.v2.imp,
  // since only the last suffix is replaced.
  const QString script =
      info.suffix() == gCSettings.outputExtension()
          ? QDir(info.absolutePath()).filePath(info.completeBaseName() + QStringLiteral(".imp"))
          : name;

  bool sameName = false;
  for (QMdiSubWindow* sub : ui->centralWidget->subWindowList(QMdiArea::CreationOrder)) {
    Workspace* window = workspaceOf(sub);
    if (!window) continue;
    const QString path = window->mFile.fileName();
    if (path == script) {
      ui->centralWidget->setActiveSubWindow(sub);
      // Called directly because the area need not signal a window that is already the active one.
      on_subWindowActivated(sub);
      return;
    }
    if (QFileInfo(path).fileName() == info.fileName()) {
      window->mShortTitle = !window->mShortTitle;
      window->updateTitle(window->mModified);
      sameName = true;
    }
  }

  auto* window = new Workspace;
  QMdiSubWindow* sub = ui->centralWidget->addSubWindow(window);
  track(sub);
  if (!window->on_open(vImpFile)) {
    // The window reported why; nothing is left of it.
    window->close();
    return;
  }
  if (sameName) {
    window->mShortTitle = !window->mShortTitle;
    window->updateTitle(false);
  }
  // Loading can change the title and the document's states, so the menu and the buttons are
  // brought up to date after it.
  on_subWindowActivated(sub);
  // The comparison respects case, so a file named "A.IMP" also gets the platform's icon.
  if (info.suffix() != QLatin1String("imp")) sub->setWindowIcon(QFileIconProvider().icon(info));
}

void MainWindow::on_open() {
  FileHandling file;
  if (mCurrentWorkspace) {
    // The dialog starts in the active document's folder; without a document it takes the desktop,
    // and the last folder used if there is no desktop folder.
    file.mFolder = QFileInfo(mCurrentWorkspace->mFile.fileName()).absolutePath();
  } else {
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    file.mFolder = QDir(desktop).exists() ? desktop : gCSettings.lastOpenFolder();
  }
  file.mPattern = QStringLiteral("*.imp *.txt *.velto-out *.inp *.out");
  bool ok = false;
  file.selectFile(&ok);
  if (ok) on_open(file.fileName());
}

void MainWindow::on_saveAll() {
  for (QMdiSubWindow* sub : ui->centralWidget->subWindowList(QMdiArea::CreationOrder)) {
    Workspace* window = workspaceOf(sub);
    if (!window) continue;
    window->setFocus(Qt::OtherFocusReason);
    // The first document whose on_save returns false ends the round, and the later ones stay
    // unsaved.
    if (!window->on_save(false)) return;
  }
}

void MainWindow::on_actionNew_triggered() {
  qDebug() << "New: open windows" << Workspace::openCount;
  on_new();
  qDebug() << "New: open windows" << Workspace::openCount;
}

void MainWindow::on_actionOpen_triggered() {
  qDebug() << "Open: open windows" << Workspace::openCount;
  on_open();
  qDebug() << "Open: open windows" << Workspace::openCount;
}

void MainWindow::on_actionSave_All_triggered() { on_saveAll(); }

void MainWindow::on_actionClose_All_triggered() {
  // The form's connection closed the sub-windows first; a window whose user
  // cancelled is asked once more here.
  for (QMdiSubWindow* sub : ui->centralWidget->subWindowList(QMdiArea::CreationOrder))
    if (Workspace* window = workspaceOf(sub)) window->on_close();
}

// --- tracking the active document window --------------------------------------------

QList<QAction*> MainWindow::documentActions() const {
  // on_subWindowActivated switches these together. An action that needs a document belongs in this
  // list, or it stays enabled when none is open. Stop is not here because it follows the run
  // states.
  return {ui->actionUndo,           ui->actionRedo,          ui->actionCut,
          ui->actionCopy,           ui->actionPaste,         ui->actionStart,
          ui->actionZoom_In,        ui->actionZoom_Out,      ui->actionPlot,
          ui->actionOutput,         ui->actionSave,          ui->actionSave_As,
          ui->actionSave_All,       ui->actionClose,         ui->actionClose_All,
          ui->actionDuplicate,      ui->actionSelect_All,    ui->actionSelect_Line,
          ui->actionIndent,         ui->actionUnindent,      ui->actionToggle_Comment,
          ui->actionFind_and_Replace, ui->actionAuto_Plot,   ui->actionPrevious,
          ui->actionNext,           ui->actionGo_to,         ui->actionSave_Current_Plot,
          ui->actionSave_All_Plots, ui->actionPlot_Popout,   ui->actionPlot_Settings,
          ui->actionIterations};
}

void MainWindow::on_subWindowActivated(QMdiSubWindow* vMdiSubWindow) {
  // A null window means that no document is active. The general enabling below is needed only on
  // the way from no document to one; between two documents, updateButtons makes the adjustments.
  if (!vMdiSubWindow) {
    ui->actionPlot->setChecked(false);
    ui->actionOutput->setChecked(false);
    for (QAction* action : documentActions()) action->setEnabled(false);
    ui->menuGo_to_tab->setEnabled(false);
  } else if (!mCurrentWorkspace) {
    for (QAction* action : documentActions()) action->setEnabled(true);
    // Taken back at once, because Plot depends on whether the document has plots, which
    // updateButtons looks up.
    ui->actionPlot->setEnabled(false);
    ui->menuGo_to_tab->setEnabled(true);
  }

  // Stands before the early return, so the menu is also rebuilt when no document is left.
  rebuildGoToTab(vMdiSubWindow);

  Workspace* window = workspaceOf(vMdiSubWindow);
  // Has to come after the test of the old value above and before updateButtons, which ignores a
  // window that is not the current one.
  mCurrentWorkspace = window;
  if (!window) return;
  updateButtons(window);
  // Unique connections: every activation connects again without doubling.
  connect(window, &Workspace::graphs_done, this, &MainWindow::updateButtons, Qt::UniqueConnection);
  connect(window, &Workspace::process_finished, this, &MainWindow::updateButtons,
          Qt::UniqueConnection);
  connect(window, &Workspace::disable_plot, this, &MainWindow::disablePlotButtons,
          Qt::UniqueConnection);
  // The slots are member functions because Qt::UniqueConnection does not work with lambdas.
  connect(window, &Workspace::output_receieved, this, &MainWindow::checkOutput,
          Qt::UniqueConnection);
}

void MainWindow::rebuildGoToTab(QMdiSubWindow* active) {
  ui->menuGo_to_tab->clear();
  for (QMdiSubWindow* sub : ui->centralWidget->subWindowList(QMdiArea::CreationOrder)) {
    QAction* entry = ui->menuGo_to_tab->addAction(sub->windowTitle());
    entry->setCheckable(true);
    entry->setChecked(sub == active);
    // The menu can still list a sub-window that has just been deleted; the QPointer is then null,
    // and the click does nothing.
    connect(entry, &QAction::triggered, this, [this, sub = QPointer<QMdiSubWindow>(sub)] {
      if (sub) ui->centralWidget->setActiveSubWindow(sub);
    });
  }
}

// Has to be called once for each new sub-window, as on_new and on_open do.
void MainWindow::track(QMdiSubWindow* sub) {
  // A sub-window's own menu binds keys of its own, Close among them Ctrl+W:
  // a key that the main window also binds would then trigger neither. The
  // main window's actions keep them, so they work on the active document.
  QList<QKeySequence> taken;
  // Direct children only, which leaves out the actions that belong to the documents further down.
  for (QAction* action : findChildren<QAction*>(Qt::FindDirectChildrenOnly))
    taken += action->shortcuts();
  for (QAction* action : sub->actions()) {
    QList<QKeySequence> own = action->shortcuts();
    const auto before = own.size();
    // If the sub-window's Close has Ctrl+W and Ctrl+F4 and the main window binds Ctrl+W, only
    // Ctrl+F4 stays with the sub-window.
    own.removeIf([&taken](const QKeySequence& key) { return taken.contains(key); });
    if (own.size() != before) action->setShortcuts(own);
  }

  // The area reports the next active window while a closed one is still
  // listed: the menu is made again once the closed one is gone.
  connect(sub, &QObject::destroyed, this, [this] {
    // A zero timer fires on the next turn of the event loop. Naming this window as context drops
    // the call if the window has gone by then.
    QTimer::singleShot(0, this, [this] { rebuildGoToTab(ui->centralWidget->activeSubWindow()); });
  });
}

void MainWindow::updateButtons(Workspace* window) {
  // The connections to documents that were active earlier remain, so a background run still
  // reports here and must not change the buttons of the active document.
  if (!window || window != mCurrentWorkspace) return;
  const Ui::Workspace& form = *window->ui;
  // setChecked does not emit triggered, so copying the states does not run the slots below and
  // send the change back to the document.
  ui->actionAuto_Plot->setChecked(form.actionAuto_plot->isChecked());
  ui->actionPlot->setChecked(form.actionPlot->isChecked());
  ui->actionOutput->setChecked(form.actionOutput->isChecked());
  ui->actionFind_and_Replace->setChecked(form.actionFind_Replace->isChecked());
  copyRunStates();
  ui->actionPlot_Popout->setEnabled(form.tb_popout->isEnabled());
  // Follows the document's own flag, not the state of one of its buttons.
  ui->actionPlot->setEnabled(window->mPlotsAvailable);
  ui->actionSave_Current_Plot->setEnabled(form.tb_save_plot->isEnabled());
  ui->actionSave_All_Plots->setEnabled(form.tb_saveAll_plot->isEnabled());
  ui->actionPrevious->setEnabled(form.tb_left->isEnabled());
  ui->actionNext->setEnabled(form.tb_right->isEnabled());
  ui->actionGo_to->setEnabled(form.actionGo_to->isEnabled());
}

// While the engine runs, Stop is on and Start is off whatever the document's actions say;
// otherwise both copy the document's actions.
void MainWindow::copyRunStates() {
  if (!mCurrentWorkspace) return;
  // An engine that is still starting has not switched the window's actions yet.
  const bool running = mCurrentWorkspace->mProcess.running();
  ui->actionStop->setEnabled(running || mCurrentWorkspace->ui->actionStop->isEnabled());
  ui->actionStart->setEnabled(!running && mCurrentWorkspace->ui->actionRun->isEnabled());
}

// Switches off only; the next updateButtons turns the actions on again if the document allows it.
void MainWindow::disablePlotButtons(Workspace* window) {
  if (!window || window != mCurrentWorkspace) return;
  for (QAction* action : {ui->actionPlot_Popout, ui->actionSave_Current_Plot,
                          ui->actionSave_All_Plots, ui->actionGo_to})
    action->setEnabled(false);
}

void MainWindow::checkOutput(Workspace* window) {
  if (!window || window != mCurrentWorkspace || ui->actionOutput->isChecked()) return;
  // Only marks the button; the output pane is not called, because setChecked does not emit
  // triggered.
  ui->actionOutput->setChecked(true);
}

// --- runs --------------------------------------------------------------------------

void MainWindow::on_actionStart_triggered() {
  if (!gCSettings.commandLineToolExists()) {
    const dialogs::Answer answer = dialogs::ask(dialogs::Request::message(
        this, QMessageBox::Warning, tr("Error!"),
        tr("Cannot Find Velto Computational Engine.\n\nSet the path to the engine in "
           "Preferences."),
        QMessageBox::Ok, QMessageBox::NoButton, Qt::Sheet));
    if (answer.button == QMessageBox::Ok) {
      // Creates the preferences window if there is none, so the pointer used in the next line is
      // set.
      on_settings();
      mPreferences->on_notifyVeltoCheckFailed();
    }
    return;
  }
  if (!mCurrentWorkspace) return;
  Workspace* window = mCurrentWorkspace;
  window->on_run();
  // If another document became active during on_run, or none is left, the buttons no longer belong
  // to this run and stay as they are.
  if (window != mCurrentWorkspace) return;
  ui->actionOutput->setChecked(true);
  ui->actionStop->setEnabled(true);
  ui->actionStart->setEnabled(false);
  // A window that started nothing says so in its own states: a refused start
  // leaves Run enabled, a running engine keeps it disabled until it ends.
  copyRunStates();
}

void MainWindow::on_actionStop_triggered() {
  if (!mCurrentWorkspace) return;
  mCurrentWorkspace->on_stop();
  // Takes the run as ended for the moment; copyRunStates then turns Stop on again and Start off if
  // the engine is still running.
  ui->actionStop->setEnabled(false);
  ui->actionStart->setEnabled(true);
  copyRunStates();
}

// --- forwarded editing and pane actions ----------------------------------------------

#define VELTO_FORWARD(slot, call) \
  void MainWindow::slot() {       \
    if (mCurrentWorkspace) mCurrentWorkspace->call;  \
  }

// The form connects these slots by their names, on_<action>_triggered, so renaming an action or
// its slot on one side alone cuts the link without a compile error. A result, such as that of
// on_save, is dropped here.
VELTO_FORWARD(on_actionUndo_triggered, on_undo())
VELTO_FORWARD(on_actionRedo_triggered, on_redo())
VELTO_FORWARD(on_actionCut_triggered, on_cut())
VELTO_FORWARD(on_actionCopy_triggered, on_copy())
VELTO_FORWARD(on_actionPaste_triggered, on_paste())
VELTO_FORWARD(on_actionSelect_All_triggered, on_selectAll())
VELTO_FORWARD(on_actionSelect_Line_triggered, on_selectLine())
VELTO_FORWARD(on_actionZoom_In_triggered, zoomIn())
VELTO_FORWARD(on_actionZoom_Out_triggered, zoomOut())
VELTO_FORWARD(on_actionSave_triggered, on_save(false))
VELTO_FORWARD(on_actionSave_As_triggered, on_save(true))
VELTO_FORWARD(on_actionClose_triggered, on_close())
VELTO_FORWARD(on_actionIndent_triggered, on_indent())
VELTO_FORWARD(on_actionUnindent_triggered, on_unindent())
VELTO_FORWARD(on_actionToggle_Comment_triggered, on_comment())
VELTO_FORWARD(on_actionDuplicate_triggered, on_duplicate())

#undef VELTO_FORWARD

void MainWindow::on_actionFind_and_Replace_triggered(bool checked) {
  // The flag is the state after the click, so it says whether the pane is to be shown.
  if (mCurrentWorkspace) mCurrentWorkspace->on_find(checked);
}

void MainWindow::on_actionAuto_Plot_triggered(bool checked) {
  if (mCurrentWorkspace) mCurrentWorkspace->setAutoPlot(checked);
}

void MainWindow::on_actionOutput_triggered(bool checked) {
  if (mCurrentWorkspace) mCurrentWorkspace->on_output(checked);
}

// The plot commands go to the active document window's plot pane.
void MainWindow::callPlotSlot(void (Workspace::*slot)()) {
  if (mCurrentWorkspace) (mCurrentWorkspace->*slot)();
}

void MainWindow::on_actionPlot_triggered(bool checked) {
  if (mCurrentWorkspace) mCurrentWorkspace->on_plot(checked);
}

// Both paging actions are off while the slot runs and then copy the document's own buttons.
// Previous stays off, for example, if the document has its left button disabled.
void MainWindow::pagePlots(void (Workspace::*slot)()) {
  if (!mCurrentWorkspace) return;
  ui->actionPrevious->setEnabled(false);
  ui->actionNext->setEnabled(false);
  callPlotSlot(slot);
  // Tested again because the slot may have left no active document.
  if (!mCurrentWorkspace) return;
  ui->actionPrevious->setEnabled(mCurrentWorkspace->ui->tb_left->isEnabled());
  ui->actionNext->setEnabled(mCurrentWorkspace->ui->tb_right->isEnabled());
}

void MainWindow::on_actionPrevious_triggered() { pagePlots(&Workspace::on_tb_left_clicked); }
void MainWindow::on_actionNext_triggered() { pagePlots(&Workspace::on_tb_right_clicked); }
// A jump can also reach the first or last plot, so it updates Previous and Next in the same way.
void MainWindow::on_actionGo_to_triggered() { pagePlots(&Workspace::on_actionGo_to_triggered); }
void MainWindow::on_actionPlot_Popout_triggered() { callPlotSlot(&Workspace::on_tb_popout_clicked); }
void MainWindow::on_actionPlot_Settings_triggered() {
  callPlotSlot(&Workspace::on_tb_settings_plot_clicked);
}
void MainWindow::on_actionSave_Current_Plot_triggered() {
  callPlotSlot(&Workspace::on_tb_save_plot_clicked);
}
void MainWindow::on_actionSave_All_Plots_triggered() {
  callPlotSlot(&Workspace::on_tb_saveAll_plot_clicked);
}

// --- dialogs, preferences, help -----------------------------------------------------

void MainWindow::runDialog(QDialog& dialog) {
  // exec() returns only once the dialog is closed, so the two calls enclose its whole life and the
  // window is unlocked again however the dialog ends.
  toggleEnabled();
  dialog.exec();
  toggleEnabled();
}

void MainWindow::on_about() {
  VAbout dialog(this);
  runDialog(dialog);
}

void MainWindow::on_changelog() {
  ChangeLog dialog(this);
  runDialog(dialog);
}

void MainWindow::on_changelogBase() {
  ChangeLogBase dialog(this);
  runDialog(dialog);
}

void MainWindow::on_actionIterations_triggered() {
  if (!mCurrentWorkspace) return;
  // A copy, so the dialog shows the history as it was when it opened.
  const QString history = mCurrentWorkspace->mIterationHistory;
  ChangeLog dialog(this, history.isEmpty() ? tr("No Iteration History") : history);
  runDialog(dialog);
}

void MainWindow::on_actionAbout_triggered() { on_about(); }
void MainWindow::on_actionChangelog_triggered() { on_changelog(); }
void MainWindow::on_actionBase_Changelog_triggered() { on_changelogBase(); }
void MainWindow::on_actionHelp_triggered() { on_help(); }
void MainWindow::on_actionSettings_triggered() { on_settings(); }

void MainWindow::on_settings() {
  // There is at most one preferences window: a second request brings it back, also from its
  // minimised state, with what the user has entered so far.
  if (mPreferences) {
    mPreferences->showNormal();
    mPreferences->setFocus(Qt::OtherFocusReason);
    return;
  }
  mPreferences = new VSettings;
  mPreferences->showNormal();
}

void MainWindow::on_notifyVeltoCheckFailed() {}

QString MainWindow::guideFile() {
  return velto::studio::programFolder() + QStringLiteral("/guide.md");
}

void MainWindow::on_help() {
  // The guide ships beside the program, so help needs no network; the
  // desktop chooses the viewer.
  const QString guide = guideFile();
  // The message appears both when the guide is missing and when the desktop does not accept it for
  // opening.
  if (QFileInfo(guide).isFile() && QDesktopServices::openUrl(QUrl::fromLocalFile(guide))) return;
  dialogs::ask(dialogs::Request::message(
      this, QMessageBox::Warning, windowTitle(),
      tr("Unable to load help file.\nPlease manually check at ") +
          QDir::toNativeSeparators(guide)));
}

// --- closing -----------------------------------------------------------------------

void MainWindow::closeEvent(QCloseEvent* event) {
  for (QMdiSubWindow* sub : ui->centralWidget->subWindowList(QMdiArea::CreationOrder)) {
    // A document that refuses to close keeps the main window open, but those closed earlier in the
    // loop stay closed. A sub-window without a Workspace cannot stop the closing.
    if (!sub->close() && workspaceOf(sub)) {
      event->ignore();
      return;
    }
  }
  // Stored only when closing is certain, so a refused close leaves the saved geometry alone.
  gCSettings.setWindowGeometry(saveGeometry());
  // The preferences window has no parent and would otherwise stay on the screen after the main
  // window has closed.
  delete mPreferences;
  event->accept();
}
