/*
 * Edits an ordered list of texts whose only store is the list widget itself: setItems fills its
 * rows and items reads them back in order. Inserting and moving both end in insertAt, which makes
 * the placed row current. A change of the current row closes the editor of the row being left and
 * releases the edit button.
 */
#include "preferences/w_list_editor.hpp"

#include <QAbstractItemDelegate>
#include <QListWidgetItem>
#include <QModelIndex>

#include "ui_w_list_editor.h"

WListEditor::WListEditor(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::WListEditor>()) {
  ui->setupUi(this);
}

WListEditor::~WListEditor() = default;

void WListEditor::setItems(const QStringList& items) {
  ui->listWidget->clear();
  for (const QString& text : items) ui->listWidget->addItem(text);
}

QStringList WListEditor::items() const {
  QStringList texts;
  for (int row = 0; row < ui->listWidget->count(); ++row)
    texts << ui->listWidget->item(row)->text();
  return texts;
}

void WListEditor::on_tbInsert_clicked() {
  // The number is the row count plus one, so a list of two gets "New Item 3"; after deletions a
  // text may occur twice, which the list allows.
  auto* item = new QListWidgetItem(tr("New Item %1").arg(ui->listWidget->count() + 1));
  insertAt(item, ui->listWidget->currentRow());
}

void WListEditor::on_tbDelete_clicked() {
  const int row = ui->listWidget->currentRow();
  // takeItem hands the item to the caller, so it has to be deleted here.
  if (row >= 0) delete ui->listWidget->takeItem(row);
}

void WListEditor::on_tbUpdate_toggled(bool checked) {
  if (checked)
    openEditor();
  else
    closeEditor(ui->listWidget->currentItem());
}

void WListEditor::on_listWidget_currentItemChanged(QListWidgetItem* /*current*/,
                                                   QListWidgetItem* previous) {
  // Unchecking the button closes only the editor of the row that is now current, so the previous
  // row's is closed first.
  closeEditor(previous);
  ui->tbUpdate->setChecked(false);
}

void WListEditor::on_tbUp_clicked() { moveCurrent(-1); }

void WListEditor::on_tbDown_clicked() { moveCurrent(1); }

void WListEditor::on_listWidget_doubleClicked(const QModelIndex& /*index*/) {
  ui->tbUpdate->setChecked(true);
  // setChecked signals nothing when the button is already down, so the editor is opened here too.
  openEditor();
}

void WListEditor::moveCurrent(int offset) {
  const int row = ui->listWidget->currentRow();
  const int target = row + offset;
  if (row < 0 || target < 0 || target >= ui->listWidget->count()) return;
  // The target counts rows after the removal: in a list of three, moving row 1 down leaves two
  // rows and inserts at 2, the new end.
  insertAt(ui->listWidget->takeItem(row), target);
}

void WListEditor::insertAt(QListWidgetItem* item, int row) {
  // Without a current row the caller passes -1, and the item is appended.
  if (row < 0 || row > ui->listWidget->count()) row = ui->listWidget->count();
  ui->listWidget->insertItem(row, item);
  ui->listWidget->setCurrentItem(item);
}

void WListEditor::openEditor() {
  QListWidgetItem* item = ui->listWidget->currentItem();
  if (!item) return;
  ui->listWidget->openPersistentEditor(item);
  ui->listWidget->editItem(item);
}

// Closing a persistent editor drops what was typed, so it is written back first.
void WListEditor::closeEditor(QListWidgetItem* item) {
  if (!item || !ui->listWidget->isPersistentEditorOpen(item)) return;
  const QModelIndex index = ui->listWidget->indexFromItem(item);
  if (QWidget* editor = ui->listWidget->indexWidget(index))
    ui->listWidget->itemDelegateForIndex(index)->setModelData(editor, ui->listWidget->model(), index);
  ui->listWidget->closePersistentEditor(item);
}
