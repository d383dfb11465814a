// The Preferences window: category navigation, the custom engine controls,
// the program choosers, resetting to the stable engine, the font previews,
// and hiding with the edits kept.
#include "preferences/v_settings.hpp"

#include <QFontComboBox>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>
#include <QTreeWidget>

#include "preferences_fixture.hpp"

using preferences_fixture::Preferences;
// Lets an Answer travel through a test data column: addColumn() and QFETCH store it in a QVariant,
// which needs the type to be known to Qt's meta type system.
Q_DECLARE_METATYPE(dialogs::Answer)

class VSettingsTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    // The guard has to precede clearStore(), which would otherwise empty a store that is not
    // private.
    if (!settings_fixture::storeIsPrivate()) QSKIP(settings_fixture::kPrivateStoreNeeded);
    settings_fixture::clearStore();
  }

  void everyCategorySelectsItsPage() {
    Preferences p;
    p.open();
    auto* tree = p.child<QTreeWidget>("tw_Category");
    // The tree's order and the page numbers are unrelated: the first item leads to page 3 and the
    // fifth to page 0. No item leads to page 2.
    const QList<QPair<QString, int>> expected{{"General Settings", 3}, {"Syntax Window", 4},
                                              {"Output Window", 5},    {"Computational Engine", 1},
                                              {"Plot Settings", 0},    {"Misc Settings", 6}};
    QCOMPARE(tree->topLevelItemCount(), int(expected.size()));
    // The window opens on the Syntax Window page although no category is selected, so the page
    // cannot be worked out from the current item at this point.
    QCOMPARE(p.page(), 4);
    QVERIFY(!tree->currentItem());
    for (int i = 0; i < expected.size(); ++i) {
      QTreeWidgetItem* item = tree->topLevelItem(i);
      QCOMPARE(item->text(0), expected[i].first);
      QCOMPARE(item->childCount(), 0);  // so no item leads to the import page
      tree->setCurrentItem(item);
      QCOMPARE(p.page(), expected[i].second);
    }
  }

  void engineCheckFailureShowsTheEnginePage() {
    Preferences p;
    VSettings& window = p.open();
    auto* tree = p.child<QTreeWidget>("tw_Category");
    // Item 4 is "Plot Settings" on page 0, so the move to page 1 is a visible change.
    tree->setCurrentItem(tree->topLevelItem(4));
    // The test has not called show(), so it is this slot that must bring the window up as well as
    // change the page.
    window.on_notifyVeltoCheckFailed();
    QVERIFY(window.isVisible());
    QCOMPARE(p.page(), 1);
    // The tree names the page shown (the virtual X server's test shows why).
    QCOMPARE(tree->currentItem()->text(0), QStringLiteral("Computational Engine"));
  }

  void customEngineToggleEnablesAndFillsThePath() {
    Preferences p;
    gCSettings.setCommandLineToolName(QStringLiteral("/opt/own/velto"));
    // This path goes into the field without being applied, so it must be gone once the choice has
    // been switched away and back.
    p.dialogs.answers = {dialogs::Answer::chosen(QStringLiteral("/picked/never/applied"))};
    p.open();
    QLineEdit* path = p.edit("le_ToolName");
    const QList<QAbstractButton*> pathButtons{p.button("tb_Open"), p.button("tb_Reset")};
    QVERIFY(p.button("customButton")->isChecked());
    QCOMPARE(path->text(), QStringLiteral("/opt/own/velto"));
    p.button("tb_Open")->click();
    QCOMPARE(path->text(), QStringLiteral("/picked/never/applied"));

    // Leaving the custom choice empties the field as well as disabling it, so the picked path is
    // lost here.
    p.button("baseButton")->click();
    QVERIFY(path->text().isEmpty());
    QVERIFY(!path->isEnabled());
    for (QAbstractButton* b : pathButtons) QVERIFY(!b->isEnabled());

    p.button("customButton")->click();
    // The field is filled from the stored setting, not from what it last showed: "/opt/own/velto"
    // comes back instead of the picked path.
    QCOMPARE(path->text(), QStringLiteral("/opt/own/velto"));
    QVERIFY(path->isEnabled());
    for (QAbstractButton* b : pathButtons) QVERIFY(b->isEnabled());
    QCOMPARE(gCSettings.commandLineToolName(), QStringLiteral("/opt/own/velto"));
  }

  void choosersChangeTheirFieldOnlyForAName_data() {
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<dialogs::Answer>("answer");
    QTest::addColumn<QString>("shown");
    const QString before = QStringLiteral("/before");
    // Two choosers with three answers each give six rows, so both buttons are held to the same
    // rules.
    for (const auto& [button, field] : {std::pair<QByteArray, QByteArray>{"tb_Open", "le_ToolName"},
                                        {"tb_mplusPathOpen", "mplusPath"}}) {
      QTest::addRow("%s cancelled", button.constData())
          << button << field << dialogs::Answer::cancelled() << before;
      // An answer of white space alone counts as no name and leaves the field as it was.
      QTest::addRow("%s blank", button.constData())
          << button << field << dialogs::Answer::chosen(QStringLiteral(" \t ")) << before;
      // Trimming serves just to detect a blank answer: a real name keeps its outer spaces in the
      // field.
      QTest::addRow("%s untrimmed name", button.constData())
          << button << field << dialogs::Answer::chosen(QStringLiteral(" /usr/bin/m ")) << " /usr/bin/m ";
    }
  }
  void choosersChangeTheirFieldOnlyForAName() {
    QFETCH(QByteArray, button);
    QFETCH(QByteArray, field);
    QFETCH(dialogs::Answer, answer);
    QFETCH(QString, shown);
    Preferences p;
    // Stored before open() so that both fields start as "/before", whichever of them the row uses.
    gCSettings.setCommandLineToolName(QStringLiteral("/before"));
    gCSettings.setMplusToolName(QStringLiteral("/before"));
    p.dialogs.answers = {answer};
    VSettings& window = p.open();
    p.button(button.constData())->click();
    QCOMPARE(p.edit(field.constData())->text(), shown);
    // Exactly one dialog: neither a cancelled nor a blank answer leads to a second question or a
    // message.
    QCOMPARE(p.dialogs.requests.size(), 1);
    const dialogs::Request& asked = p.dialogs.requests.first();
    QCOMPARE(asked.kind, dialogs::Request::Kind::OpenFile);
    QCOMPARE(asked.parent, &window);
    QCOMPARE(asked.title, QStringLiteral("Select File"));
    QCOMPARE(asked.path, QStringLiteral("/home"));
    QCOMPARE(asked.filter, QStringLiteral("Application (*)"));
    // Choosing a program changes the field and nothing else; storing it is left to Apply.
    QCOMPARE(gCSettings.commandLineToolName(), QStringLiteral("/before"));
    QCOMPARE(gCSettings.mplusToolName(), QStringLiteral("/before"));
  }

  void resetStoresTheStableEngineAtOnce() {
    Preferences p;
    gCSettings.setCommandLineToolName(QStringLiteral("/opt/own/velto"));
    p.open();
    QSignalSpy failed(&gCSettings, &CSettings::notifyVeltoCheckFailed);
    // Unlike the choosers, this button writes to the store at once, so the setting below is
    // already changed without Apply.
    p.button("tb_Reset")->click();
    const QString stable = gCSettings.stableCommandLineTool();
    QCOMPARE(gCSettings.commandLineToolName(), stable);
    QCOMPARE(p.edit("le_ToolName")->text(), stable);
    QVERIFY(p.button("customButton")->isChecked());  // the selection waits for a reload
    QCOMPARE(failed.size(), 0);

    // Cancel reloads from the store but does not bring back the old path, because the reset has
    // already replaced it. The reload then finds the stable path, selects baseButton and empties
    // the custom field.
    p.button("pb_Close")->click();
    QCOMPARE(gCSettings.commandLineToolName(), stable);
    QVERIFY(p.button("baseButton")->isChecked());
    QVERIFY(p.edit("le_ToolName")->text().isEmpty());
  }

  void resetWithoutTheStableEngineKeepsThePath() {
    // False leaves the stable engine out, so the reset has nothing to switch to.
    Preferences p(false);
    gCSettings.setCommandLineToolName(QStringLiteral("/opt/own/velto"));
    p.open();
    QSignalSpy failed(&gCSettings, &CSettings::notifyVeltoCheckFailed);
    p.button("tb_Reset")->click();
    // The failed reset is reported through the signal, once, and neither the stored path nor the
    // field changes.
    QCOMPARE(failed.size(), 1);
    QCOMPARE(gCSettings.commandLineToolName(), QStringLiteral("/opt/own/velto"));
    QCOMPARE(p.edit("le_ToolName")->text(), QStringLiteral("/opt/own/velto"));
  }

  void fontPreviewsFollowNameAndSize() {
    const QStringList families = preferences_fixture::twoFamilies();
    if (families.isEmpty()) QSKIP("needs two font families");
    Preferences p;
    // Both previews start with the first family at size 10, so the change to the second family and
    // to size 17 must come from the controls.
    gCSettings.setSyntaxEditorFont(families[0], 10);
    gCSettings.setOutLogFont(families[0], 10);
    p.open();
    // The two pages differ in control names and in the class of the preview, so the preview is
    // held as a QWidget and one loop covers both.
    const struct {
      const char* name;
      const char* size;
      QWidget* preview;
    } pages[] = {{"cmbSyntaxEditorFontName", "spbSyntaxEditorFontSize",
                  p.child<QTextEdit>("teSyntaxEditorDefaultContent")},
                 {"cmbSyntaxEditorOutLogFontName", "spbSyntaxEditorOutLogFontSize",
                  p.child<QPlainTextEdit>("teSyntaxEditorOutLogFontExample")}};
    for (const auto& page : pages) {
      QCOMPARE(page.preview->font().family(), families[0]);
      p.child<QFontComboBox>(page.name)->setCurrentFont(QFont(families[1]));
      QCOMPARE(page.preview->font().family(), families[1]);
      p.child<QSpinBox>(page.size)->setValue(17);
      QCOMPARE(page.preview->font().pointSize(), 17);
      // Checked again after the size change, which must not set the family back to the stored one.
      QCOMPARE(page.preview->font().family(), families[1]);
    }
  }

  void closingKeepsUnappliedEdits() {
    Preferences p;
    VSettings& window = p.open();
    window.show();
    p.edit("leCommandsFileKeyword")->setText(QStringLiteral("RUN"));
    p.edit("le_begin")->setText(QStringLiteral("12"));
    p.button("lightButton")->click();
    const bool darkBefore = gCSettings.darkMode();
    // Closing the window itself hides it and reloads nothing, in contrast to pb_Close, which fills
    // the controls from the store again.
    QVERIFY(window.close());
    QVERIFY(!window.isVisible());
    // Shown again without another open(), so the values read next are those the controls kept
    // while hidden.
    window.show();
    QCOMPARE(p.edit("leCommandsFileKeyword")->text(), QStringLiteral("RUN"));
    QCOMPARE(p.edit("le_begin")->text(), QStringLiteral("12"));
    QVERIFY(p.button("lightButton")->isChecked());
    // The edit lives in the control alone: closing has not stored it.
    QVERIFY(gCSettings.commandsFileKeyword() != QStringLiteral("RUN"));
    QCOMPARE(gCSettings.darkMode(), darkBefore);
    QVERIFY(p.dialogs.requests.isEmpty());
  }
};

// The widgets used here need a QApplication, which this macro creates when the widgets module is
// in use.
QTEST_MAIN(VSettingsTest)
#include "v_settings_test.moc"
