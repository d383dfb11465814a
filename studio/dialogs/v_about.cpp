/*
 * Fills the About box with the application's version and an embedded text; if that text cannot be
 * opened, the label stays as the form made it.
 */
#include "dialogs/v_about.hpp"

#include <QCoreApplication>
#include <QFile>

#include "settings/c_settings.hpp"
#include "ui_u_about.h"

VAbout::VAbout(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint |
                          Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::UAbout>()) {
  ui->setupUi(this);
  ui->lbl_Version->setText(QCoreApplication::applicationVersion());
  QFile about(QStringLiteral(":/strings/sAbout"));
  if (!about.open(QIODevice::ReadOnly)) return;
  ui->lbl_About->setText(QString::fromUtf8(about.readAll()));
  // A copy, so the 12 point size does not reach the shared output font.
  QFont font = gCSettings.mOutLogFont;
  font.setPointSize(12);
  ui->lbl_About->setFont(font);
}

VAbout::~VAbout() = default;
