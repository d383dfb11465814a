#ifndef VELTO_STUDIO_DIALOGS_V_ABOUT_HPP
#define VELTO_STUDIO_DIALOGS_V_ABOUT_HPP

#include <QDialog>
#include <memory>

namespace Ui {
class UAbout;
}

/// The About box: logo, version text and credits, at a fixed 600 x 375.
class VAbout : public QDialog {
  Q_OBJECT

 public:
  explicit VAbout(QWidget* parent = nullptr);
  ~VAbout() override;

  std::unique_ptr<Ui::UAbout> ui;
};

#endif
