/*
 * Fills the Preferences form from gCSettings and writes it back on Apply. loadSettings runs at
 * construction and again on Close, which drops edits that were not applied; OK is Apply followed
 * by closing when Apply succeeded. The plot fields go through plot_defaults::check, which can
 * refuse and so stop Apply half way. The font previews follow their boxes through signals
 * connected before the first load. The category tree and the stacked pages are tied together by
 * the map of category names to page indexes.
 */
#include "preferences/v_settings.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QTreeWidgetItem>

#include "platform/dialogs.hpp"
#include "preferences/plot_defaults_check.hpp"
#include "settings/c_settings.hpp"
#include "ui_u_setting.h"

namespace {

// Has to equal the index that mCategoryPages gives to "Computational Engine", since showPage looks
// the category up by this number.
constexpr int kEnginePage = 1;

// The text a plot field shows while it is empty. A stored -1 becomes "MAX" where max is allowed,
// 1000 becomes "1000", and a value absent from the settings gives an empty text.
QString plotPlaceholder(const QVariant& value, bool maxAllowed) {
  return maxAllowed && value.toInt() == -1 ? QStringLiteral("MAX") : value.toString();
}

}  // namespace

// The names in the map have to match the texts of the tree's items exactly, and the numbers are
// indexes into stackedSettings. An item whose text is not in the map leaves the page unchanged
// when it is selected.
VSettings::VSettings(QWidget* parent)
    : QWidget(parent),
      mCategoryPages{{QStringLiteral("Plot Settings"), 0},    {QStringLiteral("Computational Engine"), 1},
                     {QStringLiteral("Import Data Settings"), 2},
                     {QStringLiteral("General Settings"), 3}, {QStringLiteral("Syntax Window"), 4},
                     {QStringLiteral("Output Window"), 5},    {QStringLiteral("Misc Settings"), 6}},
      ui(std::make_unique<Ui::USetting>()) {
  // setupUi also connects the slots named on_<object>_<signal>, which is why the buttons and the
  // tree have no connect call here. Renaming such a control or slot breaks the link without a
  // compile error.
  ui->setupUi(this);
  ui->tw_Category->expandAll();
  connect(ui->cmbSyntaxEditorFontName, &QFontComboBox::currentTextChanged, this,
          &VSettings::setSyntaxEditorExampleFont);
  connect(ui->spbSyntaxEditorFontSize, &QSpinBox::valueChanged, this,
          &VSettings::setSyntaxEditorExampleFont);
  connect(ui->cmbSyntaxEditorOutLogFontName, &QFontComboBox::currentTextChanged, this,
          &VSettings::setSyntaxEditorExampleOutLogFont);
  connect(ui->spbSyntaxEditorOutLogFontSize, &QSpinBox::valueChanged, this,
          &VSettings::setSyntaxEditorExampleOutLogFont);
  // Once here rather than at every load, so that a change calls it once.
  connect(ui->customButton, &QRadioButton::toggled, this, &VSettings::customToggle);
  // Comes after the connections, so that filling the font boxes already drives the previews.
  loadSettings();
}

// Defined here because unique_ptr needs the complete Ui::USetting to delete it, and the header
// only declares that type.
VSettings::~VSettings() = default;

QString VSettings::outputExample() {
  QFile file(QStringLiteral(":/strings/sOutputExample"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

// Reads both boxes itself, so one slot serves the name and the size signal. When the pair gives no
// font, the preview keeps the one it has.
void VSettings::setSyntaxEditorExampleFont() {
  bool ok = false;
  const QFont font = CSettings::fontFromList(
      {ui->cmbSyntaxEditorFontName->currentText(), ui->spbSyntaxEditorFontSize->text()}, &ok);
  if (ok) ui->teSyntaxEditorDefaultContent->setFont(font);
}

void VSettings::setSyntaxEditorExampleOutLogFont() {
  bool ok = false;
  const QFont font = CSettings::fontFromList(
      {ui->cmbSyntaxEditorOutLogFontName->currentText(), ui->spbSyntaxEditorOutLogFontSize->text()},
      &ok);
  if (ok) ui->teSyntaxEditorOutLogFontExample->setFont(font);
}

void VSettings::on_tw_Category_currentItemChanged(QTreeWidgetItem* current,
                                                  QTreeWidgetItem* /*previous*/) {
  // The current item is null when the tree loses its current item, for example when it is cleared.
  if (!current) return;
  const auto page = mCategoryPages.constFind(current->data(0, Qt::DisplayRole).toString());
  if (page != mCategoryPages.constEnd()) ui->stackedSettings->setCurrentIndex(page.value());
}

QString VSettings::chooseProgram() {
  const QString name = dialogs::ask(dialogs::Request::openFile(this, tr("Select File"),
                                                               QStringLiteral("/home"),
                                                               tr("Application (*)")))
                           .path;
  // A path of nothing but blanks counts as no choice; any other is returned untrimmed, since
  // blanks may belong to a file name.
  return name.trimmed().isEmpty() ? QString() : name;
}

void VSettings::on_tb_Open_clicked() {
  const QString name = chooseProgram();
  if (!name.isEmpty()) ui->le_ToolName->setText(name);
}

void VSettings::on_tb_mplusPathOpen_clicked() {
  const QString name = chooseProgram();
  if (!name.isEmpty()) ui->mplusPath->setText(name);
}

void VSettings::on_tb_Reset_clicked() {
  // The check runs before the name is read, so the field shows the name the settings hold
  // afterwards.
  gCSettings.checkCommandLineTool(true);
  ui->le_ToolName->setText(gCSettings.commandLineToolName());
}

// The path field and its two buttons belong to the custom engine. Switching to it fills in the
// stored program name, and switching away empties the field, which Apply then does not read.
void VSettings::customToggle(bool vChecked) {
  ui->le_ToolName->setEnabled(vChecked);
  ui->tb_Reset->setEnabled(vChecked);
  ui->tb_Open->setEnabled(vChecked);
  if (vChecked)
    ui->le_ToolName->setText(gCSettings.commandLineToolName());
  else
    ui->le_ToolName->clear();
}

void VSettings::on_notifyVeltoCheckFailed() {
  show();
  showPage(kEnginePage);
}

void VSettings::showPage(int page) {
  // The tree's current item goes with the page: a tree without one makes its
  // first item current when it takes the focus, and that item's page would
  // replace this one as soon as the window is active.
  const QString category = mCategoryPages.key(page);
  // The search is recursive because a category may sit below another item of the tree.
  const QList<QTreeWidgetItem*> items =
      category.isEmpty() ? QList<QTreeWidgetItem*>()
                         : ui->tw_Category->findItems(category, Qt::MatchExactly | Qt::MatchRecursive);
  if (!items.isEmpty()) ui->tw_Category->setCurrentItem(items.first());
  // Still needed after setCurrentItem: that call signals nothing when the item is already current,
  // and it is skipped when no item matches.
  ui->stackedSettings->setCurrentIndex(page);
}

void VSettings::closeEvent(QCloseEvent* event) { event->accept(); }

void VSettings::loadSettings() {
  ui->baseButton->setEnabled(gCSettings.stableCommandLineToolExists());
  ui->previewButton->setEnabled(gCSettings.betaCommandLineToolExists());
  // The configured engine is selected even when its program is missing.
  if (gCSettings.isStableCommandLineTool())
    ui->baseButton->setChecked(true);
  else if (gCSettings.isBetaCommandLineTool())
    ui->previewButton->setChecked(true);
  else
    ui->customButton->setChecked(true);
  // Called directly as well, because toggled is emitted only on a change: a reload with the custom
  // button already checked would otherwise keep an edited path.
  customToggle(ui->customButton->isChecked());

  ui->lw_ToolParams->setItems(gCSettings.commandLineToolParams());
  ui->leCommandsFileKeyword->setText(gCSettings.commandsFileKeyword());

  // Typed plot values stay: the fields show the stored ones as placeholders.
  const QVariantMap plot = gCSettings.plotSettings();
  // Start, width and height have no max, so their numbers are shown as stored; the number of
  // chains and the stop iteration below may read "MAX".
  ui->le_begin->setPlaceholderText(plotPlaceholder(plot.value(QStringLiteral("bIter")), false));
  ui->le_width->setPlaceholderText(plotPlaceholder(plot.value(QStringLiteral("width")), false));
  ui->le_height->setPlaceholderText(plotPlaceholder(plot.value(QStringLiteral("height")), false));
  ui->cb_opengl->setChecked(plot.value(QStringLiteral("openGl")).toBool());
  ui->cb_auto->setChecked(plot.value(QStringLiteral("autoPlot")).toBool());
  ui->cb_type->setCurrentIndex(plot.value(QStringLiteral("dType")).toInt());
  ui->le_nchain->setPlaceholderText(plotPlaceholder(plot.value(QStringLiteral("nchain")), true));
  ui->le_end->setPlaceholderText(plotPlaceholder(plot.value(QStringLiteral("eIter")), true));

  const QFont application = QApplication::font();
  ui->cmbApplicationFontName->setCurrentFont(application);
  ui->spbApplicationFontSize->setValue(application.pointSize());

  // The previews follow the combo and spin boxes while they are filled; the
  // fonts set last decide.
  const QFont editor = gCSettings.mSyntaxEditorFont;
  ui->cmbSyntaxEditorFontName->setCurrentFont(editor);
  ui->spbSyntaxEditorFontSize->setValue(editor.pointSize());
  ui->teSyntaxEditorDefaultContent->setFont(editor);
  // The box shows the opposite of the stored flag, and Apply negates it again: a stored true gives
  // an unchecked box, which is stored as true. Both places have to change together.
  ui->chkAdvanceHighlight->setChecked(!gCSettings.advanceHighlight());
  ui->teSyntaxEditorDefaultContent->setPlainText(gCSettings.mDefaultCommandSet);

  const QFont output = gCSettings.mOutLogFont;
  ui->cmbSyntaxEditorOutLogFontName->setCurrentFont(output);
  ui->spbSyntaxEditorOutLogFontSize->setValue(output.pointSize());
  ui->teSyntaxEditorOutLogFontExample->setFont(output);
  ui->teSyntaxEditorOutLogFontExample->setPlainText(outputExample());

  if (gCSettings.verticalLayout())
    ui->radioButton_Vert->setChecked(true);
  else
    ui->radioButton_Horz->setChecked(true);
  ui->mplusPath->setText(gCSettings.mplusToolName());
  if (gCSettings.darkMode())
    ui->darkButton->setChecked(true);
  else
    ui->lightButton->setChecked(true);
}

bool VSettings::checkPlotSettings() { return plot_defaults::check(*ui, this); }

// The order is deliberate: what comes before the plot check is stored even
// when the check refuses.
bool VSettings::on_pb_Apply_clicked() {
  // The radio buttons decide. The text field counts only for the custom engine, as customToggle
  // empties it for the other two.
  if (ui->baseButton->isChecked())
    gCSettings.setCommandLineToolName(gCSettings.stableCommandLineTool());
  else if (ui->previewButton->isChecked())
    gCSettings.setCommandLineToolName(gCSettings.betaCommandLineTool());
  else
    gCSettings.setCommandLineToolName(ui->le_ToolName->text());
  // The order of the entries is kept, because engineArguments passes them to the engine in their
  // places.
  gCSettings.setCommandLineToolParams(ui->lw_ToolParams->items());
  // The keyword has to equal one whole entry of the parameter list, or engineArguments refuses to
  // start the engine.
  gCSettings.setCommandsFileKeyword(ui->leCommandsFileKeyword->text());
  gCSettings.setApplicationFont(ui->cmbApplicationFontName->currentText(),
                                ui->spbApplicationFontSize->value());
  gCSettings.setSyntaxEditorFont(ui->cmbSyntaxEditorFontName->currentText(),
                                 ui->spbSyntaxEditorFontSize->value());
  gCSettings.setOutLogFont(ui->cmbSyntaxEditorOutLogFontName->currentText(),
                           ui->spbSyntaxEditorOutLogFontSize->value());
  gCSettings.setDefaultCommandSet(ui->teSyntaxEditorDefaultContent->toPlainText());
  gCSettings.setAdvanceHighlight(!ui->chkAdvanceHighlight->isChecked());
  // The check has already shown its message. A refusal leaves the pane layout, the outside program
  // and the palette as stored, and do_apply is not emitted.
  if (!checkPlotSettings()) return false;

  gCSettings.setVerticalLayout(ui->radioButton_Vert->isChecked());
  gCSettings.setMplusToolName(ui->mplusPath->text());
  const bool dark = ui->darkButton->isChecked();
  // Compared with the stored palette, so that the restart message appears only after a real
  // change.
  if (dark != gCSettings.darkMode()) {
    gCSettings.setDarkMode(dark);
    dialogs::ask(dialogs::Request::message(this, QMessageBox::NoIcon,
                                           QStringLiteral("Restart Required."),
                                           QStringLiteral("Color settings require restart to take effect.")));
  }
  // Emitted last, so that a receiver reading gCSettings finds the new values complete.
  emit gCSettings.do_apply();
  return true;
}

// After a refusal the window stays open, with the refused plot field ready to be typed again.
void VSettings::on_pb_OK_clicked() {
  if (on_pb_Apply_clicked()) close();
}

void VSettings::on_pb_Close_clicked() {
  // The window object lives on after closing, so the controls are set back now; otherwise
  // unapplied edits would be there at the next showing.
  loadSettings();
  close();
}
