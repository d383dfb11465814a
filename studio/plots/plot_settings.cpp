/*
 * Checks and applies what the user types over the placeholders of the settings form. The members
 * hold the values in force, and an empty field means that its member stays as it is. OK checks the
 * filled fields and then the resulting range before it writes a member, so a refusal changes none
 * of them.
 */
#include "plots/plot_settings.hpp"

#include <QLineEdit>
#include <QVariantMap>
#include <optional>

#include "platform/dialogs.hpp"
#include "settings/c_settings.hpp"
#include "ui_plot_settings.h"

namespace {

/// A whole base-10 number that fits in 32 bits, or none.
std::optional<int> number(const QString& text) {
  bool ok = false;
  const int value = text.toInt(&ok, 10);
  if (!ok) return std::nullopt;
  return value;
}

bool isMax(const QString& text) { return text.compare(QLatin1String("max"), Qt::CaseInsensitive) == 0; }

// Writes the -1 of an open limit as a word that isMax accepts, so the text can go through the same
// checks as typed input.
QString valueOrMax(int value) { return value == -1 ? QStringLiteral("MAX") : QString::number(value); }

}  // namespace

PlotSettings::PlotSettings(QWidget* parent)
    : QWidget(parent), form(std::make_unique<Ui::PlotSettings>()) {
  // The placeholders need both the members and the created fields, so they come last.
  readDefaults();
  form->setupUi(this);
  showPlaceholders();
}

PlotSettings::~PlotSettings() = default;

void PlotSettings::readDefaults() {
  const QVariantMap defaults = gCSettings.plotSettings();
  begin = defaults.value(QStringLiteral("bIter")).toInt();
  end = defaults.value(QStringLiteral("eIter")).toInt();
  chains = defaults.value(QStringLiteral("nchain")).toInt();
  width = defaults.value(QStringLiteral("width")).toInt();
  height = defaults.value(QStringLiteral("height")).toInt();
}

void PlotSettings::showPlaceholders() {
  form->le_begin->setPlaceholderText(QString::number(begin));
  form->le_end->setPlaceholderText(valueOrMax(end));
  form->le_nchain->setPlaceholderText(valueOrMax(chains));
  form->le_width->setPlaceholderText(QString::number(width));
  form->le_height->setPlaceholderText(QString::number(height));
}

void PlotSettings::refuse(QLineEdit* field, const QString& message) {
  dialogs::ask(dialogs::Request::message(this, QMessageBox::NoIcon, tr("Error!"), message,
                                         QMessageBox::Ok, QMessageBox::NoButton, Qt::Sheet));
  field->clear();
  field->setFocus();
}

void PlotSettings::on_pb_Close_clicked() { close(); }

void PlotSettings::on_pb_OK_clicked() {
  const QString notPositive = tr("All values must be greater than zero.");
  for (QLineEdit* field : {form->le_begin, form->le_width, form->le_height}) {
    const QString text = field->text();
    if (text.isEmpty()) continue;
    const auto value = number(text);
    // `value` alone tests whether the text parsed, not whether it is nonzero: "0" parses and is
    // refused as not positive, while "max" and "1.5" do not parse and get one of the messages
    // below.
    if (value && *value >= 1) continue;
    if (value) return refuse(field, notPositive);
    return refuse(field, isMax(text) ? tr("Max is only allowed for number of chains and stop iteration!")
                                     : tr("Non-numeric value given!"));
  }
  for (QLineEdit* field : {form->le_end, form->le_nchain}) {
    const QString text = field->text();
    if (text.isEmpty() || isMax(text)) continue;
    const auto value = number(text);
    if (value && *value >= 1) continue;
    return refuse(field, value ? notPositive : tr("Non-numeric value given!"));
  }

  // Empty fields are filled from the values in force, so the range that would result is checked:
  // with an end of 500 in force, typing only 500 as the begin is refused. Typed text has passed
  // the loops above and the rest is made from an int, so number() has a value wherever it is
  // dereferenced here.
  const QString b = form->le_begin->text().isEmpty() ? QString::number(begin) : form->le_begin->text();
  const QString e = form->le_end->text().isEmpty() ? valueOrMax(end) : form->le_end->text();
  if (!isMax(e) && *number(e) <= *number(b)) {
    dialogs::ask(dialogs::Request::message(this, QMessageBox::NoIcon, tr("Error!"),
                                           tr("Start Iterations must be less than Stop Iterations."),
                                           QMessageBox::Ok, QMessageBox::NoButton, Qt::Sheet));
    form->le_begin->clear();
    form->le_end->clear();
    form->le_begin->setFocus();
    return;
  }

  bool changed = false;
  const std::pair<QLineEdit*, int*> targets[] = {{form->le_begin, &begin},
                                                 {form->le_end, &end},
                                                 {form->le_nchain, &chains},
                                                 {form->le_width, &width},
                                                 {form->le_height, &height}};
  for (const auto& [field, member] : targets) {
    const QString text = field->text();
    // Emptied even when the value stays the same, so that the placeholder shows again. Typing
    // "max" over -1 counts as no change.
    field->clear();
    if (text.isEmpty()) continue;
    const int value = isMax(text) ? -1 : *number(text);
    if (value == *member) continue;
    *member = value;
    changed = true;
  }
  showPlaceholders();
  // Emitted after the loop, so a slot that reads the settings finds all the new values together.
  if (changed) emit needs_Render();
  close();
}

void PlotSettings::on_pb_Reset_clicked() {
  readDefaults();
  for (QLineEdit* field :
       {form->le_begin, form->le_end, form->le_nchain, form->le_width, form->le_height})
    field->clear();
  showPlaceholders();
}
