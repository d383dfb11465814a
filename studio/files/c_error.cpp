/*
 * Turns a text into a parentless warning request with OK as its one button for `dialogs::ask`.
 */
#include "files/c_error.hpp"

#include <QMessageBox>

#include "platform/dialogs.hpp"

CError::CError(QObject* parent) : QObject(parent) {}

CError::~CError() = default;

void CError::warning(const QString& text) {
  dialogs::ask(dialogs::Request::message(nullptr, QMessageBox::Warning, tr("Warning"), text,
                                         QMessageBox::Ok));
}
