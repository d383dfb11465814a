#ifndef VELTO_STUDIO_PLOTS_PLOT_SETTINGS_HPP
#define VELTO_STUDIO_PLOTS_PLOT_SETTINGS_HPP

#include <QWidget>
#include <memory>

namespace Ui {
class PlotSettings;
}
class QLineEdit;

/// One document's plot settings: the iterations and chains drawn and the
/// pixel size of image saves. Starts from the default plot settings of the
/// preferences; changes hold for the document only and are never stored.
/// The fields stay empty and show the value in force as placeholder text.
class PlotSettings : public QWidget {
  Q_OBJECT

 public:
  explicit PlotSettings(QWidget* parent = nullptr);
  ~PlotSettings() override;

  int beginIteration() const { return begin; }
  /// -1: up to the last iteration.
  int endIteration() const { return end; }
  /// -1: every chain.
  int numberOfChains() const { return chains; }
  int plotWidth() const { return width; }
  int plotHeight() const { return height; }

 signals:
  /// OK changed at least one value: the plots are to be drawn again.
  void needs_Render();

 public slots:
  void on_pb_Close_clicked();
  void on_pb_OK_clicked();
  void on_pb_Reset_clicked();

 private:
  void readDefaults();
  void showPlaceholders();
  /// Shows the refusal, empties the field and gives it the focus.
  void refuse(QLineEdit* field, const QString& message);

  std::unique_ptr<Ui::PlotSettings> form;
  int begin = 1;
  int end = -1;
  int chains = -1;
  int width = 900;
  int height = 400;
};

#endif
