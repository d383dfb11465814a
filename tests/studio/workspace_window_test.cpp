// The document window itself: the panes a new window shows, which pane the
// editing commands act on, the two pane layouts and their re-arrangement on
// a settings change, what it takes from the settings, and its temporary
// folder.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>
#include <QtTest>

#include "document/workspace.hpp"
#include "editor/w_syntax_editor.hpp"
#include "editor/w_text_finder.hpp"
#include "platform/dark_style.hpp"
#include "settings/c_settings.hpp"
#include "settings_fixture.hpp"
#include "support/hang_limit.hpp"
#include "ui_workspace.h"
#include "workspace_fixture.hpp"

using namespace settings_fixture;
using namespace workspace_fixture;

namespace {

/// Counts the debug lines a re-arrangement writes while it lives.
class ArrangementLines {
 public:
  // Keeps the handler that was in force, to forward to and to restore. Only one object may live at
  // a time: a second would store handle() itself as the previous handler, and the first message
  // would then recurse without end.
  ArrangementLines() { sPrevious = qInstallMessageHandler(&ArrangementLines::handle); }
  ~ArrangementLines() { qInstallMessageHandler(sPrevious); }
  ArrangementLines(const ArrangementLines&) = delete;
  ArrangementLines& operator=(const ArrangementLines&) = delete;

  // Static because a message handler is a plain function with no object. The list outlives the
  // object, so a test clears it before counting.
  static inline QStringList lines;

 private:
  static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // Matches the whole text, so the words the window logs when it re-arranges are part of what
    // the tests rely on.
    if (type == QtDebugMsg && (message == "Vertical" || message == "Horizontal"))
      lines.append(message);
    // Every message is passed on, counted or not, so the test log stays complete.
    sPrevious(type, context, message);
  }
  static inline QtMessageHandler sPrevious = nullptr;
};

bool isVerticalArrangement(Workspace* window) {
  // Vertical means that splitter_2 stacks its panes, splitter sets its own side by side and the
  // output title is not hidden. Horizontal is the opposite in all three.
  const bool vertical = window->ui->splitter_2->orientation() == Qt::Vertical &&
                        window->ui->splitter->orientation() == Qt::Horizontal &&
                        !window->ui->lblOutTitle->isHidden();
  const bool horizontal = window->ui->splitter_2->orientation() == Qt::Horizontal &&
                          window->ui->splitter->orientation() == Qt::Vertical &&
                          window->ui->lblOutTitle->isHidden();
  // The two cannot both be true, so equal values mean that neither holds. A mixture therefore
  // gives this warning and returns false.
  if (vertical == horizontal) qWarning("a mixed arrangement");
  return vertical;
}

/// Shows `host` with both panes of output and plots, ready for the focus.
bool showWithPanes(Host& host, Workspace* window) {
  window->on_output(true);
  window->ui->dockGraph->show();
  host.area().show();
  // A widget gets the keyboard focus only in an active window, so the callers' hasFocus() checks
  // depend on this wait.
  return QTest::qWaitForWindowActive(&host.area(), testing_support::kHangMs);
}

}  // namespace

// Each test builds its windows through a Host and calls the window's commands directly, then reads
// the result from the widgets in window->ui. Settings travel through the global gCSettings: a
// setter stores the value and apply() makes the open windows take it up, so tests of open windows
// call both.
class WorkspaceWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY2(storeIsPrivate(), kPrivateStoreNeeded); }

  // Runs before every test and again before every data row, so that each starts from an empty
  // store and not from the layout or fonts set by the one before.
  void init() {
    clearStore();
    gCSettings.apply();
  }

  // Only the editor shows until there is output, plots or a search; the run
  // and plot commands start disabled.
  void newWindowShowsTheEditorOnly() {
    Host host;
    Workspace* window = host.add();
    window->on_new();
    const Ui::Workspace& ui = *window->ui;
    // isHidden() reads the widget's own state. isVisible() would also need every parent to be
    // shown, and this test never shows the host's area.
    QVERIFY(ui.dockOut->isHidden());
    QVERIFY(ui.dockGraph->isHidden());
    QVERIFY(ui.wFind->isHidden());
    QVERIFY(!ui.te_SyntaxEditor->isHidden());
    QVERIFY(!ui.actionOutput->isChecked());
    QVERIFY(!ui.actionPlot->isChecked());
    QVERIFY(ui.te_Out->isReadOnly());
    QVERIFY(!ui.te_SyntaxEditor->tabChangesFocus());
    QVERIFY(ui.actionRun->isEnabled());
    for (QAction* action :
         {ui.actionStop, ui.actionNext, ui.actionPrevious, ui.actionGo_to,
          ui.actionPlot_Popout, ui.actionSave_Cur_Plot, ui.actionSave_All_Plots})
      QVERIFY2(!action->isEnabled(), qPrintable(action->objectName()));
    for (QToolButton* button :
         {ui.tb_left, ui.tb_right, ui.tb_popout, ui.tb_save_plot, ui.tb_saveAll_plot})
      QVERIFY2(!button->isEnabled(), qPrintable(button->objectName()));

    // setChecked() emits toggled() but not triggered(), so the pane has to follow toggled() for
    // these checks to hold.
    ui.actionOutput->setChecked(true);
    QVERIFY(!ui.dockOut->isHidden());
    ui.actionOutput->setChecked(false);
    QVERIFY(ui.dockOut->isHidden());

    // The find bar searches the editor; its close button unchecks the action.
    window->on_find(true);
    QVERIFY(!ui.wFind->isHidden());
    QCOMPARE(ui.wFind->mTextEdit, static_cast<QTextEdit*>(ui.te_SyntaxEditor));
    // The button is found by its object name. If that name changes in the find bar, findChild()
    // returns null and this line crashes.
    ui.wFind->findChild<QToolButton*>("toolButton")->click();
    QVERIFY(!ui.actionFind_Replace->isChecked());
    QVERIFY(ui.wFind->isHidden());
  }

  // Select All, Copy and the zoom follow the keyboard focus to the output pane.
  void commandsFollowTheFocus_data() {
    QTest::addColumn<bool>("outputFocused");
    QTest::newRow("editor focused") << false;
    QTest::newRow("output focused") << true;
  }

  void commandsFollowTheFocus() {
    QFETCH(bool, outputFocused);
    Host host;
    Workspace* window = host.add();
    window->setScriptText("EDITOR");
    window->ui->te_Out->setPlainText("OUTPUT");
    QVERIFY(showWithPanes(host, window));
    QTextEdit* target = outputFocused ? window->ui->te_Out : window->ui->te_SyntaxEditor;
    QTextEdit* other = outputFocused ? window->ui->te_SyntaxEditor : window->ui->te_Out;
    target->setFocus();
    QVERIFY(target->hasFocus());

    window->on_selectAll();
    QVERIFY(target->textCursor().hasSelection());
    QVERIFY(!other->textCursor().hasSelection());

    // Emptied first, so that text left from an earlier copy cannot satisfy the comparison below.
    QGuiApplication::clipboard()->clear();
    window->on_copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), target->toPlainText());

    const qreal size = target->font().pointSizeF();
    const qreal otherSize = other->font().pointSizeF();
    window->zoomIn();
    QVERIFY(target->font().pointSizeF() > size);
    QCOMPARE(other->font().pointSizeF(), otherSize);
    // The first step out undoes the zoom in and the second goes below the starting size, which is
    // why there are two.
    window->zoomOut();
    window->zoomOut();
    QVERIFY(target->font().pointSizeF() < size);
    QCOMPARE(other->font().pointSizeF(), otherSize);
  }

  // Cut, Paste, Undo, Redo and Clear act on the editor wherever the focus is,
  // and Clear can be undone.
  void editorCommandsIgnoreTheFocus() {
    Host host;
    Workspace* window = host.add();
    window->setScriptText("MODEL: y ~ x;");
    window->ui->te_Out->setPlainText("OUTPUT");
    QVERIFY(showWithPanes(host, window));
    QTextEdit* editor = window->ui->te_SyntaxEditor;
    // A QTextEdit keeps its selection when it loses the focus, so on_cut() still has the editor's
    // text to cut after the focus moves to the output.
    editor->selectAll();
    window->ui->te_Out->setFocus();
    QVERIFY(window->ui->te_Out->hasFocus());

    window->on_cut();
    QCOMPARE(editor->toPlainText(), QString());
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("MODEL: y ~ x;"));
    window->on_undo();
    QCOMPARE(editor->toPlainText(), QString("MODEL: y ~ x;"));
    window->on_redo();
    QCOMPARE(editor->toPlainText(), QString());
    // The cut left the text on the clipboard, and undo and redo do not touch it, so two pastes
    // give it twice.
    window->on_paste();
    window->on_paste();
    QCOMPARE(editor->toPlainText(), QString("MODEL: y ~ x;MODEL: y ~ x;"));

    window->on_clear();
    QCOMPARE(editor->toPlainText(), QString());
    // A single undo must bring back all the text. QTextEdit::clear() would not do for on_clear(),
    // as it also drops the undo history.
    window->on_undo();
    QCOMPARE(editor->toPlainText(), QString("MODEL: y ~ x;MODEL: y ~ x;"));
    QCOMPARE(window->ui->te_Out->toPlainText(), QString("OUTPUT"));

    // Unchecking Find & Replace hands the focus back to the editor.
    window->ui->actionFind_Replace->setChecked(true);
    window->ui->te_Out->setFocus();
    // trigger() flips the checked action to unchecked, as a click by the user would.
    window->ui->actionFind_Replace->trigger();
    QVERIFY(editor->hasFocus());
  }

  // The report takes the light or the dark colours by the window's palette.
  void outputColoursFollowThePalette_data() {
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("heading");
    QTest::newRow("light") << false << "#0000ff";
    QTest::newRow("dark") << true << "#a6e22e";
  }

  void outputColoursFollowThePalette() {
    QFETCH(bool, dark);
    QFETCH(QString, heading);
    const QPalette previous = QApplication::palette();
    // The application's palette is changed only while the window is built. The colours checked
    // below must therefore be those the window chose at construction.
    QApplication::setPalette(dark ? DarkStyle::darkPalette() : QPalette(Qt::white));
    Host host;
    Workspace* window = host.add();
    // Restored before the first check, since a failing one returns early and would leave the
    // palette to later tests.
    QApplication::setPalette(previous);
    // The leading newline makes block 0 empty and puts the heading in block 1, the one fetched
    // below.
    window->ui->te_Out->setPlainText("\nMODEL FIT:\n");
    QCoreApplication::processEvents();
    const QTextBlock line = window->ui->te_Out->document()->findBlockByNumber(1);
    // A syntax highlighter puts its colours in the block's layout and not in the document's own
    // character formats, so they are read from there.
    const QList<QTextLayout::FormatRange> formats = line.layout()->formats();
    QVERIFY(!formats.isEmpty());
    QCOMPARE(formats[0].format.foreground().color().name(), heading);
  }

  void layoutAtConstruction_data() {
    QTest::addColumn<bool>("vertical");
    QTest::newRow("vertical") << true;
    QTest::newRow("horizontal") << false;
  }

  void layoutAtConstruction() {
    QFETCH(bool, vertical);
    // Set without apply(): a new window has to read the setting by itself.
    gCSettings.setVerticalLayout(vertical);
    Host host;
    Workspace* window = host.add();
    // Checks the window's flag and the real state of the splitters separately, as either could be
    // wrong alone.
    QCOMPARE(window->mVerticalLayout, vertical);
    QCOMPARE(isVerticalArrangement(window), vertical);
  }

  // A changed layout re-arranges every open window once; an unchanged apply
  // leaves the panes and the sizes the user dragged alone.
  void layoutFollowsTheSetting() {
    Host host;
    Workspace* first = host.add();
    // With two windows the log shows one line for each window re-arranged, so a change of layout
    // adds exactly two lines.
    Workspace* second = host.add();
    QVERIFY(showWithPanes(host, first));
    second->on_output(true);
    QCoreApplication::processEvents();
    ArrangementLines log;
    ArrangementLines::lines.clear();

    // QSplitter scales the requested sizes to the space it has, so the sizes are read back and
    // those are compared later, not 100 and 400.
    const auto drag = [first] {
      first->ui->splitter_2->setSizes({100, 400});
      first->ui->splitter->setSizes({150, 500});
      return QList<QList<int>>{first->ui->splitter_2->sizes(), first->ui->splitter->sizes()};
    };
    const auto sizes = [first] {
      return QList<QList<int>>{first->ui->splitter_2->sizes(), first->ui->splitter->sizes()};
    };

    QList<QList<int>> dragged = drag();
    gCSettings.apply();
    QCOMPARE(sizes(), dragged);
    QVERIFY(isVerticalArrangement(first));
    QCOMPARE(ArrangementLines::lines, QStringList());

    gCSettings.setVerticalLayout(false);
    gCSettings.apply();
    QVERIFY(!isVerticalArrangement(first));
    QVERIFY(!isVerticalArrangement(second));
    QCOMPARE(ArrangementLines::lines, QStringList({"Horizontal", "Horizontal"}));
    // The editor and the output share the width in halves again.
    const QList<int> across = first->ui->splitter_2->sizes();
    // An odd width cannot be halved: 801 pixels become 401 and 400, hence the tolerance of one.
    QVERIFY2(qAbs(across[0] - across[1]) <= 1,
             qPrintable(QString("%1 %2").arg(across[0]).arg(across[1])));

    // The same check in the other layout: the sizes stay and the count remains 2 after an
    // unchanged apply.
    dragged = drag();
    gCSettings.apply();
    QCOMPARE(sizes(), dragged);
    QCOMPARE(ArrangementLines::lines.size(), 2);

    gCSettings.setVerticalLayout(true);
    gCSettings.apply();
    QVERIFY(isVerticalArrangement(first));
    // Two lines from the change to horizontal and two from the change back.
    QCOMPARE(ArrangementLines::lines.size(), 4);
    QCOMPARE(ArrangementLines::lines.last(), QString("Vertical"));
  }

  // Applying the settings resets Auto-Plot to the plot settings and sets the
  // output pane's font.
  void settingsReachTheWindow() {
    Host host;
    Workspace* window = host.add();
    // Starts from the current map and alters one key, so the other plot settings are written back
    // as they were.
    QVariantMap plots = gCSettings.plotSettings();
    plots["autoPlot"] = true;
    gCSettings.setPlotSettings(plots);
    gCSettings.setOutLogFont("DejaVu Sans Mono", 17);
    gCSettings.apply();
    QVERIFY(window->ui->actionAuto_plot->isChecked());
    QCOMPARE(window->ui->te_Out->font().pointSize(), 17);

    // Changes this window only. The stored setting is still true, so the next apply() checks the
    // action again.
    window->setAutoPlot(false);
    QVERIFY(!window->ui->actionAuto_plot->isChecked());
    gCSettings.apply();
    QVERIFY(window->ui->actionAuto_plot->isChecked());

    // The second round uses the opposite value and another size, so a window that merely kept its
    // first values would fail.
    plots["autoPlot"] = false;
    gCSettings.setPlotSettings(plots);
    gCSettings.setOutLogFont("DejaVu Sans Mono", 9);
    gCSettings.apply();
    QVERIFY(!window->ui->actionAuto_plot->isChecked());
    QCOMPARE(window->ui->te_Out->font().pointSize(), 9);

    // A new window starts from the same settings.
    Workspace* later = host.add();
    QVERIFY(!later->ui->actionAuto_plot->isChecked());
    QCOMPARE(later->ui->te_Out->font().pointSize(), 9);
  }

  void closedWindowLeavesNoTemporaryFolder() {
    Host host;
    // The count is shared by all windows, so the test compares against its value before the window
    // was added.
    const int open = Workspace::openCount;
    Workspace* window = host.add();
    QCOMPARE(Workspace::openCount, open + 1);
    QVERIFY(window->mTempDir->isValid());
    // The path is copied because the window, and mTempDir with it, is gone when the folder is
    // looked for at the end.
    const QString folder = window->mTempDir->path();
    // A file in the folder makes the check stricter, since a plain rmdir removes only an empty
    // folder.
    QVERIFY(writeFile(folder + "/burn1.csv", "1,0.5\n"));
    QVERIFY(window->on_close());
    settle();
    QCOMPARE(host.windows(), 0);
    QCOMPARE(Workspace::openCount, open);
    QVERIFY(!QDir(folder).exists());
  }
};

QTEST_MAIN(WorkspaceWindowTest)
#include "workspace_window_test.moc"
