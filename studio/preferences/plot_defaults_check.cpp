/*
 * Checks the typed plot defaults and merges them into the stored plot settings. The single fields
 * are judged first, then start is compared with stop, and nothing is stored until both steps have
 * passed. An empty field means that the stored value stays, so the comparison falls back on the
 * settings for it. "Max" has two forms: the word in the form and -1 in the settings.
 */
#include "preferences/plot_defaults_check.hpp"

#include <QLineEdit>
#include <QVariantMap>

#include "platform/dialogs.hpp"
#include "settings/c_settings.hpp"
#include "ui_u_setting.h"

namespace plot_defaults {
namespace {

constexpr int kPlotPage = 0;

const QString kNotPositive =
    QStringLiteral("Default Plot Settings Error\nAll values must be greater than zero.");
const QString kMaxNotAllowed = QStringLiteral(
    "Default Plot Settings Error\nMax is only allowed for numberof chains and stop iteration!");
const QString kNotNumeric = QStringLiteral("Default Plot Settings Error\nNon-numeric value given!");
const QString kStartNotBeforeStop =
    QStringLiteral("Start Iterations must be less than Stop Iterations.");

bool isMax(const QString& text) { return text.compare(QLatin1String("max"), Qt::CaseInsensitive) == 0; }

void showError(QWidget* window, const QString& text) {
  dialogs::ask(dialogs::Request::message(window, QMessageBox::NoIcon, QStringLiteral("Error!"), text,
                                         QMessageBox::Ok, QMessageBox::NoButton, Qt::Sheet));
}

enum class Verdict { Accepted, NotPositive, Max, NotNumeric };

// The conversion also fails for a number outside the range of int, so "3000000000" and "2.5" are
// both NotNumeric, while "0" and "-1" are NotPositive. A typed "-1" therefore cannot pass as the
// stored mark for max.
Verdict judge(const QString& text) {
  bool number = false;
  const int value = text.toInt(&number, 10);
  if (number) return value >= 1 ? Verdict::Accepted : Verdict::NotPositive;
  return isMax(text) ? Verdict::Max : Verdict::NotNumeric;
}

/// Start, width and height: whole numbers of at least 1.
bool checkFirstGroup(QLineEdit* field, Ui::USetting& form, QWidget* window) {
  const QString text = field->text();
  if (text.isEmpty()) return true;
  const Verdict verdict = judge(text);
  if (verdict == Verdict::Accepted) return true;
  // The page is switched so that the refused field is in view when the error appears.
  form.stackedSettings->setCurrentIndex(kPlotPage);
  showError(window, verdict == Verdict::NotPositive ? kNotPositive
                    : verdict == Verdict::Max       ? kMaxNotAllowed
                                                    : kNotNumeric);
  field->clear();
  field->setFocus();
  return false;
}

/// Stop iteration and number of chains: "max" means all.
bool checkSecondGroup(QLineEdit* field, Ui::USetting& form, QWidget* window) {
  const QString text = field->text();
  if (text.isEmpty()) return true;
  const Verdict verdict = judge(text);
  // Max passes as a word here; check turns it into -1 when it stores the value.
  if (verdict == Verdict::Accepted || verdict == Verdict::Max) return true;
  if (verdict == Verdict::NotPositive) {
    showError(window, kNotPositive);
    form.stackedSettings->setCurrentIndex(kPlotPage);
    field->clear();
    return false;
  }
  form.stackedSettings->setCurrentIndex(kPlotPage);
  showError(window, kNotNumeric);
  field->clear();
  field->setFocus();
  return false;
}

// Compares the values that would be in force after storing: the typed text, or the stored value
// where a field is empty. With a stored stop of 1000, a typed start of 999 passes and 1000 is
// refused.
bool startBeforeStop(Ui::USetting& form, const QVariantMap& stored, QWidget* window) {
  QString begin = form.le_begin->text();
  if (begin.isEmpty()) begin = stored.value(QStringLiteral("bIter")).toString();
  QString end = form.le_end->text();
  if (end.isEmpty()) {
    const QVariant storedEnd = stored.value(QStringLiteral("eIter"));
    // The stored -1 becomes the word, so that the test below covers a typed and a stored max
    // alike; as a number, -1 would lie before any valid start.
    end = storedEnd.toInt() == -1 ? QStringLiteral("max") : storedEnd.toString();
  }
  if (isMax(end) || begin.toInt() < end.toInt()) return true;
  showError(window, kStartNotBeforeStop);
  form.stackedSettings->setCurrentIndex(kPlotPage);
  form.le_begin->clear();
  form.le_begin->setFocus();
  form.le_end->clear();
  return false;
}

}  // namespace

bool check(Ui::USetting& form, QWidget* window) {
  // A local map: the changes below reach the settings only through setPlotSettings at the end.
  QVariantMap settings = gCSettings.plotSettings();

  for (QLineEdit* field : {form.le_begin, form.le_width, form.le_height})
    if (!checkFirstGroup(field, form, window)) return false;
  for (QLineEdit* field : {form.le_end, form.le_nchain})
    if (!checkSecondGroup(field, form, window)) return false;
  if (!startBeforeStop(form, settings, window)) return false;

  struct Field {
    const char* key;
    QLineEdit* edit;
    bool maxAllowed;
  };
  // The texts are gathered in this order, so texts[i] belongs to fields[i].
  const Field fields[] = {{"bIter", form.le_begin, false},
                          {"eIter", form.le_end, true},
                          {"nchain", form.le_nchain, true},
                          {"width", form.le_width, false},
                          {"height", form.le_height, false}};
  QStringList texts;
  for (const Field& f : fields)
    texts << (f.maxAllowed && isMax(f.edit->text()) ? QStringLiteral("-1") : f.edit->text());
  // The texts were copied first, because clearing empties the fields; once empty, they show their
  // placeholders.
  for (const Field& f : fields) f.edit->clear();
  for (int i = 0; i < texts.size(); ++i) {
    const Field& f = fields[i];
    const QString& text = texts[i];
    if (text.isEmpty()) continue;
    const QString key = QLatin1String(f.key);
    const QVariant value = text.toInt();
    // An unchanged value leaves both the entry and its placeholder as they are.
    if (settings.value(key) == value) continue;
    settings[key] = value;
    // The placeholder now shows what was stored: "500" stays "500", and "max" went through "-1" to
    // the number -1 and appears as "MAX".
    f.edit->setPlaceholderText(f.maxAllowed && value.toInt() == -1 ? QStringLiteral("MAX") : text);
  }
  settings[QStringLiteral("openGl")] = form.cb_opengl->isChecked();
  settings[QStringLiteral("autoPlot")] = form.cb_auto->isChecked();
  settings[QStringLiteral("dType")] = form.cb_type->currentIndex();
  gCSettings.setPlotSettings(settings);
  return true;
}

}  // namespace plot_defaults
