/*
 * Fills a widget from the designer's form, kept where the generated class is complete, so
 * unique_ptr can delete it.
 */
#include "support/sample_form.hpp"

#include "ui_sample_form.h"

namespace testing_support {

SampleForm::SampleForm(QWidget* parent) : QWidget(parent), ui(new Ui::SampleForm) {
  ui->setupUi(this);
}

SampleForm::~SampleForm() = default;

QPlainTextEdit* SampleForm::busyPane() const { return ui->busyPane; }

}  // namespace testing_support
