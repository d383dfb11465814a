// On a real X server: the script editor showing a script, and the find bar
// open above it with every button drawn, in the light and in the dark style,
// as screenshots in build/screenshots.
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTextBlock>
#include <QVBoxLayout>

#include "editor/w_syntax_editor.hpp"
#include "editor/w_text_finder.hpp"
#include "settings/c_settings.hpp"
#include "support/drawn_buttons.hpp"
#include "support/screenshot.hpp"

namespace {

// Numbers, operators, quotes, command words, keywords, comments and the
// engine line.
const char* const kScript =
    "#! velto\n"
    "# A two-level regression with a random intercept\n"
    "DATA: \"first.dat\";\n"
    "VARIABLES: school ses female math;\n"
    "CLUSTERID: school;\n"
    "MISSING: -999;\n"
    "FIXED: ses female;\n"
    "MODEL: math ~ ses female | 1;\n"
    "mycenter: x <- 2.5 * .5 and y -> z;  # centred\n"
    "SEED: 90291;\n"
    "ITERATIONS: 10000;\n"
    "SAVE: stacked = first_imps.dat;\n";

}  // namespace

// Both tests run once light and once dark. The name of each data row doubles as the name of its
// screenshot, so row names must stay unique across the class.
class EditorXvfbTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { emit gCSettings.do_apply(); }

  void editorShowsAScript_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("script-editor-light") << false;
    QTest::newRow("script-editor-dark") << true;
  }
  void editorShowsAScript() {
    QFETCH(bool, dark);
    // The style is set before the widgets are made, so they are built under the one being tested.
    testing_support::useStyle(dark);
    WSyntaxEditor editor;
    editor.resize(640, 360);
    editor.setPlainText(QString::fromLatin1(kScript));
    // Blocks count from 0, so 7 is the eighth line of the script, "MODEL: math ~ ses female | 1;".
    QTextCursor c(editor.document()->findBlockByNumber(7));
    c.movePosition(QTextCursor::EndOfBlock);
    // textCursor-style objects are independent of the editor: moving `c` shows nothing until it is
    // handed over here.
    editor.setTextCursor(c);
    editor.show();
    const QString fault =
        testing_support::screenshot(editor, QString::fromLatin1(QTest::currentDataTag()));
    // The helper returns a description of what went wrong, and an empty string means that the
    // picture was taken.
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    // Compared with `dark` rather than just verified, so the light row also fails if its
    // background comes out dark.
    QCOMPARE(editor.palette().color(QPalette::Base).lightnessF() <= 0.5, dark);
  }

  void findBarOpenAboveTheEditor_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("find-bar-light") << false;
    QTest::newRow("find-bar-dark") << true;
  }
  void findBarOpenAboveTheEditor() {
    QFETCH(bool, dark);
    testing_support::useStyle(dark);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // Made without a parent; adding them to the layout gives them to `window`, which deletes them
    // at the end of the test.
    auto* bar = new WTextFinder;
    auto* editor = new WSyntaxEditor;
    layout->addWidget(bar);
    layout->addWidget(editor);
    // The bar searches the editor this points to, so it has to be set before anything is typed
    // into the find field.
    bar->mTextEdit = editor;
    editor->setPlainText(QString::fromLatin1(kScript));
    window.resize(640, 400);
    window.show();
    auto* find = bar->findChild<QLineEdit*>(QStringLiteral("leFind"));
    // No button and no Return follow: typing alone must find the word, and the selection checked
    // below is its first visible effect.
    QTest::keyClicks(find, QStringLiteral("female"));
    bar->findChild<QLineEdit*>(QStringLiteral("leReplace"))->setText(QStringLiteral("sex"));
    QVERIFY(editor->textCursor().hasSelection());
    const QString fault =
        testing_support::screenshot(window, QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    // Checked after the screenshot, so a picture exists to look at when a button is reported here.
    const QStringList buttons = testing_support::undrawnButtons(window);
    QVERIFY2(buttons.isEmpty(), qPrintable(buttons.join("; ")));
  }
};

QTEST_MAIN(EditorXvfbTest)
#include "editor_xvfb_test.moc"
