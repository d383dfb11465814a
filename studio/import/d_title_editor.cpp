/*
 * Lets the user edit one line and hands it out through `ok` once mCheck, when set, returns an
 * empty message. A refused line keeps the dialog open with the message in lblMessage, which the
 * next change of the text hides.
 */
#include "import/d_title_editor.hpp"

#include <QFontMetrics>
#include <utility>

#include "ui_d_title_editor.h"

DTitleEditor::DTitleEditor(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::DTitleEditor>()) {
  ui->setupUi(this);
  ui->lblMessage->hide();
  connect(ui->le_Title, &QLineEdit::textChanged, this, &DTitleEditor::setMessageHidden);
}

DTitleEditor::~DTitleEditor() = default;

void DTitleEditor::setText(const QString& text) {
  ui->le_Title->setMinimumWidth(
      QFontMetrics(ui->le_Title->font()).horizontalAdvance(text + QStringLiteral("__")));
  ui->le_Title->setText(text);
}

QString DTitleEditor::text() const { return ui->le_Title->text(); }

// An empty function turns the check off.
void DTitleEditor::setCheck(Check check) { mCheck = std::move(check); }

void DTitleEditor::on_tb_OK_clicked() {
  const QString title = ui->le_Title->text();
  if (mCheck) {
    const QString message = mCheck(title);
    if (!message.isEmpty()) {
      ui->lblMessage->setText(message);
      ui->lblMessage->show();
      return;
    }
  }
  // Emitted before accept, so directly connected slots run while the dialog is still open.
  emit ok(title);
  accept();
}

void DTitleEditor::on_tb_Cancel_clicked() {
  ui->lblMessage->hide();
  reject();
}

void DTitleEditor::setMessageHidden() { ui->lblMessage->hide(); }
