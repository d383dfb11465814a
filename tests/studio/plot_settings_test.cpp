// The plot settings form: what OK accepts and refuses, what it changes and
// announces, and Reset back to the stored default plot settings.
#include "plots/plot_settings.hpp"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>
#include <array>
#include <memory>

#include "platform/dialogs.hpp"
#include "settings/c_settings.hpp"
#include "settings_fixture.hpp"
#include "support/hang_limit.hpp"

using namespace settings_fixture;

using Fields = std::array<QString, 5>;  // start, stop, chains, width, height
using Values = std::array<int, 5>;
// QFETCH and addColumn carry these arrays through Qt's metatype system, so both aliases are
// declared here, at global scope and ahead of the first use.
Q_DECLARE_METATYPE(Fields)
Q_DECLARE_METATYPE(Values)

namespace {

// Only start, stop and chains vary. The size stays 900 x 400, which the expected values below rely
// on. A stop or chain count of -1 means "max", shown in the form as "MAX".
QVariantMap plotDefaults(int bIter, int eIter, int nchain) {
  return {{"openGl", false}, {"autoPlot", true}, {"bIter", bIter}, {"eIter", eIter},
          {"nchain", nchain}, {"width", 900},    {"height", 400},  {"dType", 0}};
}

// The order is that of Fields and Values, so index 0 is the start and index 4 the height
// everywhere below. The form keeps ownership of the edits. A renamed edit gives a null pointer
// here, which textsOf and placeholdersOf would dereference.
std::array<QLineEdit*, 5> fieldsOf(PlotSettings& settings) {
  return {settings.findChild<QLineEdit*>("le_begin"), settings.findChild<QLineEdit*>("le_end"),
          settings.findChild<QLineEdit*>("le_nchain"), settings.findChild<QLineEdit*>("le_width"),
          settings.findChild<QLineEdit*>("le_height")};
}

// Reads the values in force through the getters, not what is typed, in the order of fieldsOf.
Values valuesOf(const PlotSettings& s) {
  return {s.beginIteration(), s.endIteration(), s.numberOfChains(), s.plotWidth(), s.plotHeight()};
}

// What the user has typed, as against placeholdersOf, which reads the values in force as the form
// displays them.
Fields textsOf(const std::array<QLineEdit*, 5>& fields) {
  Fields texts;
  for (std::size_t i = 0; i < fields.size(); ++i) texts[i] = fields[i]->text();
  return texts;
}

Fields placeholdersOf(const std::array<QLineEdit*, 5>& fields) {
  Fields texts;
  for (std::size_t i = 0; i < fields.size(); ++i) texts[i] = fields[i]->placeholderText();
  return texts;
}

}  // namespace

// Each test builds its own form after init() has refilled the store, because the form takes its
// starting values from there.
class PlotSettingsTest : public QObject {
  Q_OBJECT

 private slots:
  // A failure here makes QTest skip the test functions, so clearStore() in init() cannot wipe the
  // settings of a real user.
  void initTestCase() { QVERIFY2(storeIsPrivate(), kPrivateStoreNeeded); }
  // Runs before every test function and every data row, so a row cannot inherit values from the
  // one before. The rows of ok_data assume exactly these numbers: start 5, stop max, 4 chains.
  void init() {
    clearStore();
    gCSettings.setPlotSettings(plotDefaults(5, -1, 4));
  }

  void startsFromTheStoredDefaults() {
    PlotSettings settings;
    QCOMPARE(valuesOf(settings), (Values{5, -1, 4, 900, 400}));
    const auto fields = fieldsOf(settings);
    QCOMPARE(placeholdersOf(fields), (Fields{"5", "MAX", "4", "900", "400"}));
    QCOMPARE(textsOf(fields), Fields{});
  }

  // A row types five texts, presses OK and lists the complete state expected afterwards. An empty
  // text leaves that value as it is, so a row fills in just the fields it is about.
  void ok_data() {
    QTest::addColumn<Fields>("typed");
    QTest::addColumn<QString>("message");   // empty: accepted
    QTest::addColumn<QString>("focused");   // the field refused
    QTest::addColumn<Fields>("left");       // field texts afterwards
    QTest::addColumn<Values>("values");
    QTest::addColumn<Fields>("placeholders");
    QTest::addColumn<bool>("announced");

    const QString notPositive = "All values must be greater than zero.";
    const QString maxNotAllowed = "Max is only allowed for number of chains and stop iteration!";
    const QString notNumber = "Non-numeric value given!";
    const QString badRange = "Start Iterations must be less than Stop Iterations.";
    // The state that init() stores, as values and as placeholders. Both have to change together
    // with the defaults there.
    const Values unchanged{5, -1, 4, 900, 400};
    const Fields shown{"5", "MAX", "4", "900", "400"};

    QTest::newRow("all empty") << Fields{} << QString() << QString() << Fields{} << unchanged
                               << shown << false;
    // One bad field refuses the whole form: the width stays 900 although 700 is valid. Only the
    // refused text is cleared, so the user need not type 700 again.
    QTest::newRow("start 0 refuses the valid width too")
        << Fields{"0", "", "", "700", ""} << notPositive << "le_begin"
        << Fields{"", "", "", "700", ""} << unchanged << shown << false;
    // A typed negative number is refused, even though max is held as -1 internally.
    QTest::newRow("stop negative") << Fields{"", "-3", "", "", ""} << notPositive << "le_end"
                                   << Fields{} << unchanged << shown << false;
    QTest::newRow("width max") << Fields{"", "", "", "MAX", ""} << maxNotAllowed << "le_width"
                               << Fields{} << unchanged << shown << false;
    QTest::newRow("height max in any case")
        << Fields{"", "", "", "", "mAx"} << maxNotAllowed << "le_height" << Fields{} << unchanged
        << shown << false;
    QTest::newRow("width 12x") << Fields{"", "", "", "12x", ""} << notNumber << "le_width"
                               << Fields{} << unchanged << shown << false;
    // 99999999999 is above 2147483647, the largest 32-bit int, so it is reported as not a number
    // instead of being cut down to some other width.
    QTest::newRow("width beyond 32 bits")
        << Fields{"", "", "", "99999999999", ""} << notNumber << "le_width" << Fields{}
        << unchanged << shown << false;
    QTest::newRow("chains not a number") << Fields{"", "", "two", "", ""} << notNumber
                                         << "le_nchain" << Fields{} << unchanged << shown << false;
    // The start must be strictly less than the stop. A range error clears both iteration fields,
    // while the valid "3" stays typed but is not applied, so the chain count remains 4.
    QTest::newRow("start equal to stop")
        << Fields{"100", "100", "3", "", ""} << badRange << "le_begin" << Fields{"", "", "3", "", ""}
        << unchanged << shown << false;
    // The empty start counts with its value in force: 5 is not less than the typed 4. The focus
    // goes to the start field even though the stop was the one typed.
    QTest::newRow("start above the current stop")
        << Fields{"", "4", "", "", ""} << badRange << "le_begin" << Fields{} << unchanged << shown
        << false;
    // Max is stored as -1, so a plain comparison of 100 with -1 would refuse this row. A stop of
    // max has to be left out of the range check.
    QTest::newRow("start 100, stop empty while it is max")
        << Fields{"100", "", "", "", ""} << QString() << QString() << Fields{}
        << Values{100, -1, 4, 900, 400} << Fields{"100", "MAX", "4", "900", "400"} << true;
    // "Max" becomes -1 whatever its case and is displayed as "MAX". Four values change at once,
    // yet needs_Render is expected a single time.
    QTest::newRow("chains max in any case, stop and size")
        << Fields{"", "500", "Max", "1000", "300"} << QString() << QString() << Fields{}
        << Values{5, 500, -1, 1000, 300} << Fields{"5", "500", "MAX", "1000", "300"} << true;
    // Typing the values already in force is accepted and clears the fields, but nothing changed,
    // so no redraw is asked for.
    QTest::newRow("the value in force") << Fields{"5", "max", "4", "", ""} << QString() << QString()
                                        << Fields{} << unchanged << shown << false;
  }
  void ok() {
    QFETCH(Fields, typed);
    QFETCH(QString, message);
    QFETCH(QString, focused);
    QFETCH(Fields, left);
    QFETCH(Values, values);
    QFETCH(Fields, placeholders);
    QFETCH(bool, announced);

    PlotSettings settings;
    settings.show();
    settings.activateWindow();
    // The focus check below needs an active window: without one QApplication::focusWidget() is
    // null.
    QVERIFY(QTest::qWaitForWindowActive(&settings, testing_support::kHangMs));
    const auto fields = fieldsOf(settings);
    for (std::size_t i = 0; i < fields.size(); ++i) fields[i]->setText(typed[i]);
    QSignalSpy render(&settings, &PlotSettings::needs_Render);
    // Has to exist before the click, since the message box requests made during it are read from
    // here.
    dialogs::Script script;

    QTest::mouseClick(settings.findChild<QWidget*>("pb_OK"), Qt::LeftButton);

    // An accepted row closes the form without a message. A refused one shows exactly one box and
    // keeps the form open with the focus on the field at fault.
    if (message.isEmpty()) {
      QVERIFY(script.requests.isEmpty());
      QVERIFY(!settings.isVisible());
    } else {
      // Also guards the access to requests[0] below, as QCOMPARE leaves the function on a
      // mismatch.
      QCOMPARE(script.requests.size(), 1);
      const dialogs::Request& box = script.requests[0];
      QCOMPARE(box.title, QStringLiteral("Error!"));
      QCOMPARE(box.text, message);
      QCOMPARE(box.icon, QMessageBox::NoIcon);
      QCOMPARE(box.buttons, QMessageBox::Ok);
      QCOMPARE(box.parent, &settings);
      QVERIFY(settings.isVisible());
      QCOMPARE(QApplication::focusWidget()->objectName(), focused);
    }
    QCOMPARE(textsOf(fields), left);
    QCOMPARE(valuesOf(settings), values);
    QCOMPARE(placeholdersOf(fields), placeholders);
    QCOMPARE(render.size(), announced ? 1 : 0);
  }

  // Closing without OK discards nothing that was typed and applies nothing: "7" is still in the
  // field while the start remains 5.
  void cancelKeepsTheTypedTextsAndTheValues() {
    PlotSettings settings;
    settings.show();
    const auto fields = fieldsOf(settings);
    fields[0]->setText("7");
    QSignalSpy render(&settings, &PlotSettings::needs_Render);
    QTest::mouseClick(settings.findChild<QWidget*>("pb_Close"), Qt::LeftButton);
    QVERIFY(!settings.isVisible());
    QCOMPARE(fields[0]->text(), QStringLiteral("7"));
    QCOMPARE(settings.beginIteration(), 5);
    QCOMPARE(render.size(), 0);
  }

  void resetReadsTheStoredDefaultsAgainWithoutAnnouncing() {
    PlotSettings settings;
    settings.show();
    const auto fields = fieldsOf(settings);
    // Moves the stop away from the stored default first, so that Reset has an applied value to
    // undo. The OK click also hides the form, hence the second show() below.
    fields[1]->setText("800");
    QTest::mouseClick(settings.findChild<QWidget*>("pb_OK"), Qt::LeftButton);
    QCOMPARE(settings.endIteration(), 800);

    // Changes the store while the form exists. These numbers differ from the 5, 800 and 4 in
    // force, so only a fresh read of the store can produce them.
    gCSettings.setPlotSettings(plotDefaults(2, 300, -1));
    settings.show();
    // Typed but never applied: Reset has to clear the text, and the width has to come out as the
    // stored 900, not 640.
    fields[3]->setText("640");
    // Created after the OK click, whose own announcement would otherwise be counted.
    QSignalSpy render(&settings, &PlotSettings::needs_Render);
    QTest::mouseClick(settings.findChild<QWidget*>("pb_Reset"), Qt::LeftButton);
    QVERIFY(settings.isVisible());
    QCOMPARE(valuesOf(settings), (Values{2, 300, -1, 900, 400}));
    QCOMPARE(textsOf(fields), Fields{});
    QCOMPARE(placeholdersOf(fields), (Fields{"2", "300", "MAX", "900", "400"}));
    QCOMPARE(render.size(), 0);
  }
};

QTEST_MAIN(PlotSettingsTest)
#include "plot_settings_test.moc"
