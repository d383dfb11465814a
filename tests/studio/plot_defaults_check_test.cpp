// The check of the default plot settings on the Preferences form: which entry
// is refused with which message and what it leaves behind, and how accepted
// entries are merged into the stored plot settings.
#include "preferences/plot_defaults_check.hpp"

#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>

#include "platform/dialogs.hpp"
#include "settings/c_settings.hpp"
#include "settings_fixture.hpp"
#include "ui_u_setting.h"

namespace {

// Must stay above the messages built from it, since constants in one file are initialised in the
// order they are written.
const QString kPrefix = QStringLiteral("Default Plot Settings Error\n");
const QString kNotPositive = kPrefix + "All values must be greater than zero.";
// Compared character for character with the message shown, so the spelling here has to follow the
// one in the check.
const QString kMax = kPrefix + "Max is only allowed for numberof chains and stop iteration!";
const QString kNotNumeric = kPrefix + "Non-numeric value given!";
// The one message without the prefix.
const QString kOrder = QStringLiteral("Start Iterations must be less than Stop Iterations.");

/// The form on a window, its focus on another page's field, and a dialog
/// script that notes the page and focus at the moment a message shows.
struct Form : dialogs::Script {
  QWidget window;
  Ui::USetting ui;
  // Stays -1 when no message was shown.
  int pageAtMessage = -1;
  QWidget* focusAtMessage = nullptr;

  Form() {
    ui.setupUi(&window);
    // The window is never shown, but focusWidget() still reports the last child that setFocus()
    // was called for, so focus can be tested without a screen.
    ui.leCommandsFileKeyword->setFocus();
  }
  dialogs::Answer ask(const dialogs::Request& request) override {
    // Page and focus are read before the base class answers, because the check may change both
    // once the message is closed.
    pageAtMessage = ui.stackedSettings->currentIndex();
    focusAtMessage = window.focusWidget();
    return Script::ask(request);
  }
  QLineEdit* field(const QString& name) const { return window.findChild<QLineEdit*>(name); }
  /// Types "name=text" entries.
  void type(const QStringList& entries) const {
    // "le_begin=100" puts 100 into the field le_begin. A name that no field has would give a null
    // pointer.
    for (const QString& entry : entries)
      field(entry.section('=', 0, 0))->setText(entry.section('=', 1));
  }
  QStringList plotFields() const {
    return {"le_begin", "le_end", "le_nchain", "le_width", "le_height"};
  }
};

// Starts from the full default settings, so the map has every default key and a test names only
// what differs.
QVariantMap storedWith(const QVariantMap& changes) {
  QVariantMap map = gCSettings.defaultPlotSettings();
  for (auto it = changes.begin(); it != changes.end(); ++it) map[it.key()] = it.value();
  return map;
}

}  // namespace

// A refused entry must leave the stored settings as they were, and an accepted one must change
// only its own keys. Both tests store a known map, type into a Form, run the check once and
// compare form and store afterwards.
class PlotDefaultsCheckTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    // Skips the test before clearStore() can empty a store that is not the test's own.
    if (!settings_fixture::storeIsPrivate()) QSKIP(settings_fixture::kPrivateStoreNeeded);
    settings_fixture::clearStore();
  }

  void refusals_data() {
    QTest::addColumn<QStringList>("typed");
    // A stored stop of -1 stands for MAX, so these rows have no upper limit for the start to
    // break.
    QTest::addColumn<int>("storedStop");
    QTest::addColumn<QString>("message");
    // The fields that the refusal clears, which may include one that was never typed in.
    QTest::addColumn<QStringList>("emptied");
    QTest::addColumn<QString>("focused");  // empty: the focus stays where it was
    QTest::addColumn<bool>("pageBeforeMessage");
    const QStringList none;
    QTest::newRow("start 0") << QStringList{"le_begin=0"} << -1 << kNotPositive
                             << QStringList{"le_begin"} << "le_begin" << true;
    QTest::newRow("width -5") << QStringList{"le_width=-5"} << -1 << kNotPositive
                              << QStringList{"le_width"} << "le_width" << true;
    // The word max is refused for width and start in either case, with its own message instead of
    // the non-numeric one.
    QTest::newRow("width max") << QStringList{"le_width=max"} << -1 << kMax
                               << QStringList{"le_width"} << "le_width" << true;
    QTest::newRow("start MAX") << QStringList{"le_begin=MAX"} << -1 << kMax
                               << QStringList{"le_begin"} << "le_begin" << true;
    QTest::newRow("height 12a") << QStringList{"le_height=12a"} << -1 << kNotNumeric
                                << QStringList{"le_height"} << "le_height" << true;
    // The entries are whole numbers, so 1.5 counts as non-numeric.
    QTest::newRow("start 1.5") << QStringList{"le_begin=1.5"} << -1 << kNotNumeric
                               << QStringList{"le_begin"} << "le_begin" << true;
    // 99999999999 is above 2147483647, the largest 32-bit integer, so it fails to convert and is
    // reported as non-numeric.
    QTest::newRow("width beyond 32 bits") << QStringList{"le_width=99999999999"} << -1
                                          << kNotNumeric << QStringList{"le_width"} << "le_width"
                                          << true;
    // For stop and chains a value below one clears the field but leaves the focus alone, and the
    // message shows before the page changes. Text that is no number is handled as in the other
    // fields.
    QTest::newRow("stop 0") << QStringList{"le_end=0"} << -1 << kNotPositive
                            << QStringList{"le_end"} << "" << false;
    QTest::newRow("chains -5") << QStringList{"le_nchain=-5"} << -1 << kNotPositive
                               << QStringList{"le_nchain"} << "" << false;
    QTest::newRow("stop 12a") << QStringList{"le_end=12a"} << -1 << kNotNumeric
                              << QStringList{"le_end"} << "le_end" << true;
    QTest::newRow("chains 1.5") << QStringList{"le_nchain=1.5"} << -1 << kNotNumeric
                                << QStringList{"le_nchain"} << "le_nchain" << true;
    QTest::newRow("chains beyond 32 bits") << QStringList{"le_nchain=99999999999"} << -1
                                           << kNotNumeric << QStringList{"le_nchain"}
                                           << "le_nchain" << true;
    // The stop field is empty, so 100 is measured against the stored 50. Both fields are cleared
    // all the same.
    QTest::newRow("start 100 against a stored stop of 50")
        << QStringList{"le_begin=100"} << 50 << kOrder << QStringList{"le_begin", "le_end"}
        << "le_begin" << false;
    // Equal values are refused too, as the start must be strictly less than the stop.
    QTest::newRow("start 10 with stop 10")
        << QStringList{"le_begin=10", "le_end=10"} << -1 << kOrder
        << QStringList{"le_begin", "le_end"} << "le_begin" << false;
    // Three entries are wrong, but the check ends at the start field, so "max" and "0" stay in
    // theirs.
    QTest::newRow("only the first refusal is reported")
        << QStringList{"le_begin=x", "le_width=max", "le_end=0"} << -1 << kNotNumeric
        << QStringList{"le_begin"} << "le_begin" << true;
  }
  void refusals() {
    QFETCH(QStringList, typed);
    QFETCH(int, storedStop);
    QFETCH(QString, message);
    QFETCH(QStringList, emptied);
    QFETCH(QString, focused);
    QFETCH(bool, pageBeforeMessage);
    const QVariantMap stored = storedWith({{"eIter", storedStop}, {"width", 640}});
    gCSettings.setPlotSettings(stored);
    Form form;
    form.type(typed);
    QWidget* focusBefore = form.window.focusWidget();
    // A changed combo box that must not reach the store when the check refuses.
    form.ui.cb_type->setCurrentIndex(3);

    QVERIFY(!plot_defaults::check(form.ui, &form.window));

    QCOMPARE(form.requests.size(), 1);
    const dialogs::Request& shown = form.requests.first();
    QCOMPARE(shown.text, message);
    QCOMPARE(shown.title, QStringLiteral("Error!"));
    QCOMPARE(shown.icon, QMessageBox::NoIcon);
    QCOMPARE(shown.buttons, QMessageBox::Ok);
    QCOMPARE(shown.parent, &form.window);
    QCOMPARE(shown.flags, Qt::WindowFlags(Qt::Sheet));
    // Page 0 holds the plot settings and 4 is the page the form begins on. A message seen on page
    // 4 means the switch came afterwards.
    QCOMPARE(form.pageAtMessage, pageBeforeMessage ? 0 : 4);
    QCOMPARE(form.ui.stackedSettings->currentIndex(), 0);
    // In every row the focus moves, if at all, only after the message is closed.
    QCOMPARE(form.focusAtMessage, focusBefore);
    QCOMPARE(form.window.focusWidget(),
             focused.isEmpty() ? focusBefore : static_cast<QWidget*>(form.field(focused)));
    for (const QString& name : form.plotFields()) {
      const QString left = form.field(name)->text();
      // Anchored at the start and closed by "=", so only an entry for exactly this field matches.
      const bool typedHere = !typed.filter(QRegularExpression("^" + name + "=")).isEmpty();
      // A cleared field must be empty, and any other must hold text exactly when something was
      // typed there. With "le_width=max" left alone, isEmpty() is false and typedHere true, so the
      // two differ and the check passes.
      QVERIFY2(emptied.contains(name) ? left.isEmpty() : left.isEmpty() != typedHere,
               qPrintable(name + " holds \"" + left + "\""));
    }
    QCOMPARE(gCSettings.plotSettings(), stored);
  }

  void acceptedEntriesAreMerged_data() {
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<QVariantMap>("changed");
    QTest::addColumn<QStringList>("placeholders");  // "name=text" after the check
    // An empty field means no change, so the stored start of 5 survives and the placeholder is not
    // rewritten.
    QTest::newRow("all empty keeps the numbers")
        << QStringList{} << storedWith({{"bIter", 5}}) << QVariantMap{}
        << QStringList{"le_begin=old"};
    // The word replaces the stored 900 by -1, and the placeholder shows MAX again instead of the
    // number.
    QTest::newRow("MAX for the stop is stored as -1")
        << QStringList{"le_end=MAX"} << storedWith({{"eIter", 900}}) << QVariantMap{{"eIter", -1}}
        << QStringList{"le_end=MAX"};
    QTest::newRow("max for the chains, any case")
        << QStringList{"le_nchain=Max"} << storedWith({{"nchain", 2}})
        << QVariantMap{{"nchain", -1}} << QStringList{"le_nchain=MAX"};
    // A stop of -1 is left out of the order check. Compared as a number, 100 would not be less
    // than -1 and the entry would be refused.
    QTest::newRow("start 100 with a stored stop of -1")
        << QStringList{"le_begin=100"} << storedWith({{"eIter", -1}})
        << QVariantMap{{"bIter", 100}} << QStringList{"le_begin=100"};
    QTest::newRow("every number")
        << QStringList{"le_begin=3", "le_end=40", "le_nchain=2", "le_width=800", "le_height=600"}
        << storedWith({})
        << QVariantMap{{"bIter", 3}, {"eIter", 40}, {"nchain", 2}, {"width", 800}, {"height", 600}}
        << QStringList{"le_begin=3", "le_end=40", "le_nchain=2", "le_width=800",
                       "le_height=600"};
    // 640 and MAX equal what is stored, so both placeholders still read "old".
    QTest::newRow("an unchanged value keeps its placeholder")
        << QStringList{"le_width=640", "le_end=MAX"} << storedWith({{"width", 640}, {"eIter", -1}})
        << QVariantMap{} << QStringList{"le_width=old", "le_end=old"};
  }
  void acceptedEntriesAreMerged() {
    QFETCH(QStringList, typed);
    QFETCH(QVariantMap, stored);
    QFETCH(QVariantMap, changed);
    QFETCH(QStringList, placeholders);
    QVariantMap withOther = stored;
    // A key the form knows nothing of, to show that the check merges into the stored map instead
    // of writing a new one.
    withOther[QStringLiteral("someOtherKey")] = QStringLiteral("kept");
    gCSettings.setPlotSettings(withOther);
    Form form;
    // A marker text that tells a placeholder the check rewrote from one it left alone.
    for (const QString& name : form.plotFields())
      form.field(name)->setPlaceholderText(QStringLiteral("old"));
    form.type(typed);
    form.ui.cb_opengl->setChecked(false);
    form.ui.cb_auto->setChecked(true);
    form.ui.cb_type->setCurrentIndex(2);

    QVERIFY(plot_defaults::check(form.ui, &form.window));

    QVERIFY(form.requests.isEmpty());
    QVariantMap expected = withOther;
    for (auto it = changed.begin(); it != changed.end(); ++it) expected[it.key()] = it.value();
    // The three controls are stored on every accepted check, even when all the number fields are
    // empty.
    expected[QStringLiteral("openGl")] = false;
    expected[QStringLiteral("autoPlot")] = true;
    expected[QStringLiteral("dType")] = 2;
    QCOMPARE(gCSettings.plotSettings(), expected);
    // Accepted text leaves the fields, and new values live on in the placeholders.
    for (const QString& name : form.plotFields()) QVERIFY(form.field(name)->text().isEmpty());
    for (const QString& entry : placeholders)
      QCOMPARE(form.field(entry.section('=', 0, 0))->placeholderText(), entry.section('=', 1));
  }
};

QTEST_MAIN(PlotDefaultsCheckTest)
#include "plot_defaults_check_test.moc"
