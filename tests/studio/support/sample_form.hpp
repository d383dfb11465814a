#ifndef VELTO_TESTS_STUDIO_SUPPORT_SAMPLE_FORM_HPP
#define VELTO_TESTS_STUDIO_SUPPORT_SAMPLE_FORM_HPP

#include <QWidget>
#include <memory>

namespace Ui {
class SampleForm;
}
class QPlainTextEdit;

namespace testing_support {

/// A small form of common widgets, from a designer file, to look at styles.
class SampleForm : public QWidget {
  Q_OBJECT

 public:
  explicit SampleForm(QWidget* parent = nullptr);
  ~SampleForm() override;

  /// The text pane a busy spinner can turn on.
  QPlainTextEdit* busyPane() const;

 private:
  std::unique_ptr<Ui::SampleForm> ui;
};

}  // namespace testing_support

#endif
