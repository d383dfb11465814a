/*
 * Fills a plain-text window from one of two sources, the embedded release notes or a text handed
 * in by the caller; both paths end in showText.
 */
#include "dialogs/change_log.hpp"

#include <QFile>

#include "settings/c_settings.hpp"
#include "ui_change_log.h"

ChangeLog::ChangeLog(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::ChangeLog>()) {
  ui->setupUi(this);
  QFile notes(QStringLiteral(":/strings/sChangeLog"));
  // When the resource cannot be opened, the pane keeps what the form gave it and no error appears.
  if (notes.open(QIODevice::ReadOnly | QIODevice::Text)) showText(QString::fromUtf8(notes.readAll()));
}

ChangeLog::ChangeLog(QWidget* parent, const QString& text)
    : QDialog(parent), ui(std::make_unique<Ui::ChangeLog>()) {
  ui->setupUi(this);
  showText(text);
  setWindowTitle(tr("Iteration History"));
}

ChangeLog::ChangeLog(const QString& text) : ChangeLog(nullptr, text) {}

ChangeLog::~ChangeLog() = default;

void ChangeLog::showText(const QString& text) {
  ui->pt_ChangeLog->setPlainText(text);
  ui->pt_ChangeLog->setFont(gCSettings.mOutLogFont);
  ui->pt_ChangeLog->setWordWrapMode(QTextOption::NoWrap);
}
