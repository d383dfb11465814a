// The Preferences window's controls filled from the stored settings, and
// stored back by Apply, OK and Cancel: the engine choice, the order that
// leaves the early settings stored when the plot check refuses, the restart
// notice of a palette change and the reload of Cancel.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetricsF>
#include <QFontComboBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>

#include "document/workspace.hpp"
#include "editor/w_syntax_editor.hpp"
#include "preferences/w_list_editor.hpp"
#include "preferences_fixture.hpp"
#include "settings/m_settings.hpp"
#include "ui_workspace.h"
#include "workspace_fixture.hpp"

using preferences_fixture::Preferences;

namespace {

// Equal to neither the stable nor the beta engine's path, so the window must treat it as the
// user's own program.
const QString kOwnEngine = QStringLiteral("/opt/own/velto");
const QString kRestartText = QStringLiteral("Color settings require restart to take effect.");

/// Stores a value other than the built-in one for every key the window shows.
void storeFixture(const QStringList& families) {
  // The tests call this after making Preferences and before open(), because the controls are
  // filled from the store when the window opens.
  gCSettings.setCommandLineToolParams({"RUN", "--threads 2", "--seed 9"});
  gCSettings.setCommandsFileKeyword(QStringLiteral("RUN"));
  QVariantMap plot = gCSettings.defaultPlotSettings();
  plot["bIter"] = 20;
  // The window shows -1 as "MAX", while an ordinary value such as the 20 above appears as its
  // digits.
  plot["eIter"] = -1;
  plot["nchain"] = -1;
  plot["width"] = 640;
  plot["height"] = 480;
  plot["openGl"] = false;
  plot["autoPlot"] = false;
  plot["dType"] = 2;
  gCSettings.setPlotSettings(plot);
  // The families alternate and the sizes 11, 13 and 15 all differ, so a control filled from a
  // neighbour's key shows a wrong value.
  gCSettings.setApplicationFont(families[1], 11);
  gCSettings.setSyntaxEditorFont(families[0], 13);
  gCSettings.setOutLogFont(families[1], 15);
  // The window shows this setting inverted: false here means that chkAdvanceHighlight is checked.
  gCSettings.setAdvanceHighlight(false);
  gCSettings.setDefaultCommandSet(QStringLiteral("DATA: mine.dat;"));
  // Brings the stored text into mDefaultCommandSet, the copy in memory. The test of a refused
  // apply relies on the two being separate.
  gCSettings.loadDefaultCommandSet();
  gCSettings.setVerticalLayout(false);
  gCSettings.setMplusToolName(QStringLiteral("/opt/mplus"));
  // Starting from dark makes a click on lightButton a real palette change, which is what brings up
  // the restart notice.
  gCSettings.setDarkMode(true);
}

// Adds 1 for each request whose text matches exactly, so other dialogs recorded in the same script
// do not count.
int count(const dialogs::Script& script, const QString& text) {
  int n = 0;
  for (const dialogs::Request& r : script.requests) n += r.text == text;
  return n;
}

}  // namespace

// The tests share one pattern: make Preferences, write the settings, call open() to fill the
// controls, work the controls by object name, then read the result back. Dialogs are answered from
// p.dialogs, which also records what was asked. Settings written after open() reach the controls
// at the next reload, which the test of Cancel makes use of.
class VSettingsLoadApplyTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    // The skip comes before clearStore(), so a store that is not private is left alone.
    if (!settings_fixture::storeIsPrivate()) QSKIP(settings_fixture::kPrivateStoreNeeded);
    settings_fixture::clearStore();
    mFamilies = preferences_fixture::twoFamilies();
    // The tests index mFamilies at 0 and 1 without checking, so they must not run with an empty
    // list.
    if (mFamilies.isEmpty()) QSKIP("needs two font families");
  }
  // Apply sets the application font for the whole process, where it would outlast the test that
  // changed it.
  void cleanup() { QApplication::setFont(QFont()); }

  void engineChoiceIsLoaded_data() {
    QTest::addColumn<bool>("stableExists");
    QTest::addColumn<bool>("betaExists");
    QTest::addColumn<QString>("engine");  // "stable", "beta" or a path
    QTest::addColumn<QByteArray>("selected");
    QTest::addColumn<QString>("pathShown");
    QTest::newRow("stable") << true << false << "stable" << QByteArray("baseButton") << "";
    // The selection follows the stored path and not the file on disk; a missing engine merely
    // disables its button. So baseButton is checked and disabled at once here.
    QTest::newRow("stable engine missing yet selected")
        << false << true << "stable" << QByteArray("baseButton") << "";
    QTest::newRow("beta") << true << true << "beta" << QByteArray("previewButton") << "";
    QTest::newRow("own program") << true << false << kOwnEngine << QByteArray("customButton")
                                 << kOwnEngine;
    // An empty path matches neither known engine and falls to the custom choice, with nothing
    // shown in its field.
    QTest::newRow("none configured") << true << true << "" << QByteArray("customButton") << "";
  }
  void engineChoiceIsLoaded() {
    QFETCH(bool, stableExists);
    QFETCH(bool, betaExists);
    QFETCH(QString, engine);
    QFETCH(QByteArray, selected);
    QFETCH(QString, pathShown);
    Preferences p(stableExists);
    // The file must exist before open(), because the window decides while loading whether
    // previewButton is enabled.
    if (betaExists) settings_fixture::writeFile(gCSettings.betaCommandLineTool(), "#!/bin/sh\n");
    // The rows hold the words "stable" and "beta" because they are built before Preferences
    // exists; the real paths are looked up here. Anything else is taken as a path.
    gCSettings.setCommandLineToolName(engine == "stable" ? gCSettings.stableCommandLineTool()
                                      : engine == "beta" ? gCSettings.betaCommandLineTool()
                                                         : engine);
    p.open();
    QCOMPARE(p.button("baseButton")->isEnabled(), stableExists);
    QCOMPARE(p.button("previewButton")->isEnabled(), betaExists);
    QVERIFY(p.button(selected.constData())->isChecked());
    QCOMPARE(p.edit("le_ToolName")->text(), pathShown);
    // The path can be edited just for the custom choice: with "beta" stored, previewButton is
    // selected and the field must be disabled.
    QCOMPARE(p.edit("le_ToolName")->isEnabled(), selected == "customButton");
  }

  void everyControlIsFilledFromTheStore() {
    Preferences p;
    storeFixture(mFamilies);
    p.open();
    QCOMPARE(p.child<WListEditor>("lw_ToolParams")->items(), (QStringList{"RUN", "--threads 2", "--seed 9"}));
    QCOMPARE(p.edit("leCommandsFileKeyword")->text(), QStringLiteral("RUN"));
    // Stored plot values appear as placeholders and the text stays empty, so a typed value can be
    // told from a stored one. The fixture's bIter of 20 shows as "20" and its eIter of -1 as
    // "MAX".
    const QList<QPair<const char*, QString>> placeholders{{"le_begin", "20"},  {"le_end", "MAX"},
                                                          {"le_nchain", "MAX"}, {"le_width", "640"},
                                                          {"le_height", "480"}};
    for (const auto& [name, shown] : placeholders) {
      QCOMPARE(p.edit(name)->placeholderText(), shown);
      QVERIFY(p.edit(name)->text().isEmpty());
    }
    QVERIFY(!p.child<QCheckBox>("cb_opengl")->isChecked());
    QVERIFY(!p.child<QCheckBox>("cb_auto")->isChecked());
    QCOMPARE(p.child<QComboBox>("cb_type")->currentIndex(), 2);

    QCOMPARE(p.child<QFontComboBox>("cmbApplicationFontName")->currentFont().family(), mFamilies[1]);
    QCOMPARE(p.child<QSpinBox>("spbApplicationFontSize")->value(), 11);
    QCOMPARE(p.child<QFontComboBox>("cmbSyntaxEditorFontName")->currentFont().family(), mFamilies[0]);
    QCOMPARE(p.child<QSpinBox>("spbSyntaxEditorFontSize")->value(), 13);
    auto* editor = p.child<QTextEdit>("teSyntaxEditorDefaultContent");
    QCOMPARE(editor->font().family(), mFamilies[0]);
    QCOMPARE(editor->font().pointSize(), 13);
    QCOMPARE(editor->toPlainText(), QStringLiteral("DATA: mine.dat;"));
    // The fixture stored false, so the inverted box is checked.
    QVERIFY(p.child<QCheckBox>("chkAdvanceHighlight")->isChecked());
    QCOMPARE(p.child<QFontComboBox>("cmbSyntaxEditorOutLogFontName")->currentFont().family(),
             mFamilies[1]);
    QCOMPARE(p.child<QSpinBox>("spbSyntaxEditorOutLogFontSize")->value(), 15);
    auto* example = p.child<QPlainTextEdit>("teSyntaxEditorOutLogFontExample");
    QCOMPARE(example->font().family(), mFamilies[1]);
    QCOMPARE(example->font().pointSize(), 15);
    // The text control turns each "\r\n" into a single "\n", so the carriage returns are removed
    // from the expected text before comparing.
    QCOMPARE(example->toPlainText(), VSettings::outputExample().remove(QLatin1Char('\r')));
    QVERIFY(p.button("radioButton_Horz")->isChecked());
    QCOMPARE(p.edit("mplusPath")->text(), QStringLiteral("/opt/mplus"));
    QVERIFY(p.button("darkButton")->isChecked());
  }

  void outputExampleIsTheEngineBanner() {
    const QString example = VSettings::outputExample();
    // 75 dashes and the line end, 77 characters in all.
    const QString rule = QString(75, QLatin1Char('-')) + "\r\n";
    QVERIFY(example.startsWith(rule));
    QVERIFY(example.endsWith(rule));
    // In multiline mode "$" matches just before "\n" and so after "\r", which is why the pattern
    // names the carriage return itself.
    QVERIFY(example.contains(QRegularExpression("^ +Velto\r$", QRegularExpression::MultilineOption)));
    // Finds a "\n" that lacks its "\r". A bare one at the very start would have nothing before it
    // to match, but startsWith(rule) above already excludes that.
    QVERIFY(!example.contains(QRegularExpression("[^\r]\n")));
  }

  void applyStoresTheChosenEngine_data() {
    QTest::addColumn<QByteArray>("selected");
    QTest::addColumn<QString>("typedPath");
    QTest::addColumn<QString>("stored");  // "stable", "beta" or a path
    QTest::newRow("stable") << QByteArray("baseButton") << "" << "stable";
    QTest::newRow("beta, whatever was configured") << QByteArray("previewButton") << "" << "beta";
    QTest::newRow("own program") << QByteArray("customButton") << "/usr/local/bin/v" << "/usr/local/bin/v";
    // An empty own path is stored as it is and does not fall back to the stable engine.
    QTest::newRow("own program, empty path") << QByteArray("customButton") << "" << "";
  }
  void applyStoresTheChosenEngine() {
    QFETCH(QByteArray, selected);
    QFETCH(QString, typedPath);
    QFETCH(QString, stored);
    Preferences p;
    // Starts from a path that no row expects, so a passing row shows that Apply really replaced
    // it.
    gCSettings.setCommandLineToolName(kOwnEngine);
    p.dialogs.answers = {dialogs::Answer::chosen(typedPath)};
    p.open();
    // setChecked() also works on a disabled button, where click() does nothing; this test does not
    // write a beta engine file itself.
    qobject_cast<QRadioButton*>(p.button(selected.constData()))->setChecked(true);
    if (selected == "customButton") {
      // The field was filled with kOwnEngine by open(). A blank answer from the chooser leaves the
      // field as it was, so without this the row with the empty path would store kOwnEngine.
      p.edit("le_ToolName")->clear();
      p.button("tb_Open")->click();
    }
    QVERIFY(p.window->on_pb_Apply_clicked());
    QCOMPARE(gCSettings.commandLineToolName(),
             stored == "stable" ? gCSettings.stableCommandLineTool()
             : stored == "beta" ? gCSettings.betaCommandLineTool()
                                : stored);
  }

  // The controls are set to values unlike those of storeFixture(), so a setting that Apply misses
  // keeps its old value and fails its comparison.
  void applyStoresEveryControlAndAnnouncesIt() {
    Preferences p;
    storeFixture(mFamilies);
    p.open();
    QSignalSpy applied(&gCSettings, &CSettings::did_apply);
    p.child<WListEditor>("lw_ToolParams")->setItems({"GO", "--quiet"});
    p.edit("leCommandsFileKeyword")->setText(QStringLiteral("GO"));
    p.child<QFontComboBox>("cmbApplicationFontName")->setCurrentFont(QFont(mFamilies[0]));
    p.child<QSpinBox>("spbApplicationFontSize")->setValue(9);
    p.child<QFontComboBox>("cmbSyntaxEditorFontName")->setCurrentFont(QFont(mFamilies[1]));
    p.child<QSpinBox>("spbSyntaxEditorFontSize")->setValue(14);
    // The family is left alone here, so the stored font must become mFamilies[1] with size 8: old
    // name, new size.
    p.child<QSpinBox>("spbSyntaxEditorOutLogFontSize")->setValue(8);
    p.child<QTextEdit>("teSyntaxEditorDefaultContent")->setPlainText(QStringLiteral("MODEL:"));
    // Unchecking the inverted box must store true.
    p.child<QCheckBox>("chkAdvanceHighlight")->setChecked(false);
    p.edit("le_width")->setText(QStringLiteral("900"));
    p.button("radioButton_Vert")->click();
    p.button("lightButton")->click();

    QVERIFY(p.window->on_pb_Apply_clicked());

    QCOMPARE(gCSettings.commandLineToolParams(), (QStringList{"GO", "--quiet"}));
    QCOMPARE(gCSettings.commandsFileKeyword(), QStringLiteral("GO"));
    // gMSettings gives the stored form, a list of family and size as text, so the size 9 is
    // compared as "9".
    QCOMPARE(gMSettings.applicationFont(), (QStringList{mFamilies[0], "9"}));
    QCOMPARE(QApplication::font().family(), mFamilies[0]);
    QCOMPARE(gMSettings.syntaxEditorFont(), (QStringList{mFamilies[1], "14"}));
    QCOMPARE(gMSettings.outLogFont(), (QStringList{mFamilies[1], "8"}));
    QCOMPARE(gCSettings.mDefaultCommandSet, QStringLiteral("MODEL:"));  // reloaded by the apply
    QVERIFY(gCSettings.advanceHighlight());
    QCOMPARE(gCSettings.plotSetting("width").toInt(), 900);
    QVERIFY(gCSettings.verticalLayout());
    QVERIFY(!gCSettings.darkMode());
    QCOMPARE(applied.size(), 1);
    // The fixture stored dark and lightButton was clicked, so this first Apply changes the palette
    // once.
    QCOMPARE(count(p.dialogs, kRestartText), 1);
    const dialogs::Request& notice = p.dialogs.requests.first();
    QCOMPARE(notice.title, QStringLiteral("Restart Required."));
    QCOMPARE(notice.buttons, QMessageBox::Ok);
    QCOMPARE(notice.parent, p.window.get());

    // Nothing changed: no second notice, yet the others are told again.
    QVERIFY(p.window->on_pb_Apply_clicked());
    QCOMPARE(count(p.dialogs, kRestartText), 1);
    QCOMPARE(applied.size(), 2);
  }

  void anOpenEditorTakesTheNewFontAndTabStop() {
    Preferences p;
    gCSettings.setSyntaxEditorFont(mFamilies[0], 9);
    // Makes the font just stored the current one before the editor is built, so that tabBefore is
    // measured with size 9.
    emit gCSettings.do_apply();
    WSyntaxEditor editor;
    const qreal tabBefore = editor.tabStopDistance();
    p.open();
    p.child<QFontComboBox>("cmbSyntaxEditorFontName")->setCurrentFont(QFont(mFamilies[1]));
    p.child<QSpinBox>("spbSyntaxEditorFontSize")->setValue(24);
    QVERIFY(p.window->on_pb_Apply_clicked());
    QCOMPARE(editor.font().family(), mFamilies[1]);
    QCOMPARE(editor.font().pointSize(), 24);
    // A tab stop is four spaces wide in the editor's own font; if a space measured 7, the stop
    // would be 28. It has to be computed again when the font changes, or tabs would keep the width
    // of the old font.
    const qreal tab = 4 * QFontMetricsF(editor.font()).horizontalAdvance(QLatin1Char(' '));
    QCOMPARE(editor.tabStopDistance(), tab);
    QVERIFY(tab > tabBefore);
  }

  // Open document windows listen to the controller themselves, as they will
  // inside the main window: Apply reaches them with no wiring of its own.
  void anOpenDocumentWindowFollowsApply() {
    Preferences p;
    // Starts from the opposite layout, so choosing radioButton_Horz is a change that the open
    // window has to carry out.
    gCSettings.setVerticalLayout(true);
    gCSettings.setOutLogFont(mFamilies[0], 10);
    emit gCSettings.do_apply();
    workspace_fixture::Host host;
    Workspace* window = host.add();
    // The setting and the splitter carry opposite words: the vertical layout goes with a
    // Qt::Horizontal splitter, and the horizontal layout with a Qt::Vertical one.
    QCOMPARE(window->ui->splitter->orientation(), Qt::Horizontal);
    p.open();
    p.button("radioButton_Horz")->click();
    p.child<QFontComboBox>("cmbSyntaxEditorOutLogFontName")->setCurrentFont(QFont(mFamilies[1]));
    p.child<QSpinBox>("spbSyntaxEditorOutLogFontSize")->setValue(19);

    QVERIFY(p.window->on_pb_Apply_clicked());

    // The editor on the left, the output above the plots on the right.
    QVERIFY(!window->mVerticalLayout);
    QCOMPARE(window->ui->splitter->orientation(), Qt::Vertical);
    QCOMPARE(window->ui->splitter_2->orientation(), Qt::Horizontal);
    // isHidden() tells the label's own state, whereas isVisible() would also be false if its
    // window were not on screen.
    QVERIFY(window->ui->lblOutTitle->isHidden());
    QCOMPARE(window->ui->te_Out->font().family(), mFamilies[1]);
    QCOMPARE(window->ui->te_Out->font().pointSize(), 19);

    // Going back proves that the switch undoes itself, including the output title that the other
    // layout hides.
    p.button("radioButton_Vert")->click();
    QVERIFY(p.window->on_pb_Apply_clicked());
    QVERIFY(window->mVerticalLayout);
    QCOMPARE(window->ui->splitter->orientation(), Qt::Horizontal);
    QVERIFY(!window->ui->lblOutTitle->isHidden());
  }

  void minimalHighlightingStoresFalse() {
    Preferences p;
    // Stored true leaves the box unchecked, and checking it must store false: the inversion
    // applies both when loading and when storing.
    gCSettings.setAdvanceHighlight(true);
    p.open();
    QVERIFY(!p.child<QCheckBox>("chkAdvanceHighlight")->isChecked());
    p.child<QCheckBox>("chkAdvanceHighlight")->setChecked(true);
    QVERIFY(p.window->on_pb_Apply_clicked());
    QVERIFY(!gCSettings.advanceHighlight());
  }

  // Apply stores in a fixed order, with the plot check in the middle. The engine, its parameters,
  // the keyword, the editor font, the default text and the highlighting come before it; the
  // layout, the Mplus path, the palette and the announcement come after. Moving a setting across
  // the check changes what a refusal leaves behind.
  void aRefusedPlotValueStopsApplyHalfway() {
    Preferences p;
    storeFixture(mFamilies);
    const QString commandSetBefore = gCSettings.mDefaultCommandSet;
    VSettings& window = p.open();
    // Without showing the window first, the later check that it stayed open would mean nothing.
    window.show();
    QSignalSpy applied(&gCSettings, &CSettings::did_apply);
    // The button is enabled by hand because this test puts no beta engine file in place;
    // setChecked() then selects it.
    p.button("previewButton")->setEnabled(true);
    qobject_cast<QRadioButton*>(p.button("previewButton"))->setChecked(true);
    p.child<WListEditor>("lw_ToolParams")->setItems({"GO", "--quiet"});
    p.edit("leCommandsFileKeyword")->setText(QStringLiteral("GO"));
    p.child<QSpinBox>("spbSyntaxEditorFontSize")->setValue(14);
    p.child<QTextEdit>("teSyntaxEditorDefaultContent")->setPlainText(QStringLiteral("MODEL:"));
    p.child<QCheckBox>("chkAdvanceHighlight")->setChecked(false);
    // Zero is the value that the check refuses. The other plot fields stay empty.
    p.edit("le_nchain")->setText(QStringLiteral("0"));
    p.button("radioButton_Vert")->click();
    p.edit("mplusPath")->setText(QStringLiteral("/opt/other"));
    p.button("lightButton")->click();

    // Goes through the OK button and not the Apply slot, since the test also covers whether the
    // window hides.
    p.button("pb_OK")->click();

    QVERIFY(window.isVisible());
    // Page 0 holds the plot settings, so the refusal has brought up the page with the bad value.
    QCOMPARE(p.page(), 0);
    QCOMPARE(p.dialogs.requests.size(), 1);  // the refusal, no restart notice
    QVERIFY(p.dialogs.requests.first().text.endsWith("All values must be greater than zero."));
    // Stored before the check:
    QCOMPARE(gCSettings.commandLineToolName(), gCSettings.betaCommandLineTool());
    QCOMPARE(gCSettings.commandLineToolParams(), (QStringList{"GO", "--quiet"}));
    QCOMPARE(gCSettings.commandsFileKeyword(), QStringLiteral("GO"));
    QCOMPARE(gMSettings.syntaxEditorFont(), (QStringList{mFamilies[0], "14"}));
    // The font in memory already follows the store, unlike mDefaultCommandSet, which is still the
    // old text further down.
    QCOMPARE(gCSettings.mSyntaxEditorFont.pointSize(), 14);
    // Reads the stored text, to be set against the unchanged copy in memory below.
    QCOMPARE(gMSettings.defaultCommandSet(false), QStringLiteral("MODEL:"));
    QVERIFY(gCSettings.advanceHighlight());
    // Not stored, and nobody told:
    QVERIFY(!gCSettings.verticalLayout());
    QCOMPARE(gCSettings.mplusToolName(), QStringLiteral("/opt/mplus"));
    QVERIFY(gCSettings.darkMode());
    QCOMPARE(applied.size(), 0);
    // The new text waits in the store until an apply gets as far as the announcement, so the copy
    // in memory must still equal the one noted at the start.
    QCOMPARE(gCSettings.mDefaultCommandSet, commandSetBefore);

    // Corrected, OK stores the rest and hides the window.
    p.edit("le_nchain")->setText(QStringLiteral("3"));
    p.button("pb_OK")->click();
    QVERIFY(!window.isVisible());
    QVERIFY(gCSettings.verticalLayout());
    QCOMPARE(applied.size(), 1);
    // The refused attempt gave no notice and left dark stored, so the palette change is noticed
    // now, once.
    QCOMPARE(count(p.dialogs, kRestartText), 1);
  }

  // Cancel fills the controls from the store again, yet a typed plot value survives because the
  // reload sets the placeholders and not the text of those fields.
  void cancelReloadsAllButTheTypedPlotValues() {
    Preferences p;
    storeFixture(mFamilies);
    VSettings& window = p.open();
    window.show();
    p.child<WListEditor>("lw_ToolParams")->setItems({"GO", "--quiet"});
    p.edit("leCommandsFileKeyword")->setText(QStringLiteral("GO"));
    p.child<QSpinBox>("spbSyntaxEditorOutLogFontSize")->setValue(8);
    p.child<QTextEdit>("teSyntaxEditorDefaultContent")->setPlainText(QStringLiteral("MODEL:"));
    p.child<QCheckBox>("cb_auto")->setChecked(true);
    p.button("radioButton_Vert")->click();
    p.button("lightButton")->click();
    p.edit("le_begin")->setText(QStringLiteral("7"));
    // Stored meanwhile elsewhere: the placeholder follows.
    QVariantMap plot = gCSettings.plotSettings();
    plot["bIter"] = 30;
    gCSettings.setPlotSettings(plot);

    // This button is Cancel. Closing the window itself reloads nothing, as the window's own test
    // shows.
    p.button("pb_Close")->click();

    QVERIFY(!window.isVisible());
    QCOMPARE(p.child<WListEditor>("lw_ToolParams")->items(), (QStringList{"RUN", "--threads 2", "--seed 9"}));
    QCOMPARE(p.edit("leCommandsFileKeyword")->text(), QStringLiteral("RUN"));
    QCOMPARE(p.child<QSpinBox>("spbSyntaxEditorOutLogFontSize")->value(), 15);
    QCOMPARE(p.child<QTextEdit>("teSyntaxEditorDefaultContent")->toPlainText(),
             QStringLiteral("DATA: mine.dat;"));
    QVERIFY(!p.child<QCheckBox>("cb_auto")->isChecked());
    QVERIFY(p.button("radioButton_Horz")->isChecked());
    QVERIFY(p.button("darkButton")->isChecked());
    // Text and placeholder now disagree on purpose: 7 is what was typed, and 30 replaced the
    // stored 20 while the window was open.
    QCOMPARE(p.edit("le_begin")->text(), QStringLiteral("7"));
    QCOMPARE(p.edit("le_begin")->placeholderText(), QStringLiteral("30"));
    QVERIFY(p.dialogs.requests.isEmpty());
  }

 private:
  // Filled again by init() before each test: two families at index 0 and 1, or empty, in which
  // case the test is skipped.
  QStringList mFamilies;
};

// The GUI version of the main function is needed, since the tests build widgets and set the
// application font.
QTEST_MAIN(VSettingsLoadApplyTest)
#include "v_settings_load_apply_test.moc"
