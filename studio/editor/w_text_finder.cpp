/*
 * Searches a `QTextEdit` set from outside and leaves each match as its selection, which is what
 * `replace` then overwrites. Typing searches from the top, the previous and next buttons go on
 * from the current cursor, and a find signal is sent only after a match. The `on_..._...` slots
 * carry the names `setupUi` connects by, so renaming a widget or slot cuts the link.
 */
#include "editor/w_text_finder.hpp"

#include <QShowEvent>
#include <QTextCursor>
#include <QTextEdit>

#include "ui_w_text_finder.h"

WTextFinder::WTextFinder(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::WTextFinder>()) {
  ui->setupUi(this);
}

WTextFinder::~WTextFinder() = default;

bool WTextFinder::find(const QString& vSearch) {
  if (!mTextEdit) return false;
  // Each search starts over, so a failed one leaves the cursor at the start.
  mTextEdit->moveCursor(QTextCursor::Start);
  if (!mTextEdit->find(vSearch)) return false;
  emit did_find(vSearch);
  return true;
}

bool WTextFinder::findPrev() {
  if (!mTextEdit || !mTextEdit->find(ui->leFind->text(), QTextDocument::FindBackward)) return false;
  emit did_findPrev();
  return true;
}

bool WTextFinder::findNext() {
  if (!mTextEdit || !mTextEdit->find(ui->leFind->text())) return false;
  emit did_findNext();
  return true;
}

bool WTextFinder::replace() {
  if (!mTextEdit) return false;
  QTextCursor c = mTextEdit->textCursor();
  if (!c.hasSelection()) return false;
  c.insertText(ui->leReplace->text());
  mTextEdit->setTextCursor(c);
  return true;
}

void WTextFinder::showEvent(QShowEvent* event) {
  event->accept();
  ui->leFind->setFocus();
}

void WTextFinder::on_leFind_textEdited(const QString& vSearch) { find(vSearch); }
void WTextFinder::on_tbFindPrev_clicked() { findPrev(); }
void WTextFinder::on_tbFindNext_clicked() { findNext(); }

void WTextFinder::on_tbReplacePrev_clicked() {
  replace();
  findPrev();
}

// After a replacement the cursor stands behind the inserted text, so the search goes on past it;
// without a selection this is a plain find-next.
void WTextFinder::on_tbReplaceNext_clicked() {
  replace();
  findNext();
}

void WTextFinder::on_toolButton_clicked() { emit do_close(false); }
