#ifndef VELTO_STUDIO_PLOTS_GRAPH_VIEWER_HPP
#define VELTO_STUDIO_PLOTS_GRAPH_VIEWER_HPP

#include <QString>
#include <QWidget>
#include <memory>

namespace Ui {
class GraphViewer;
}
class SvgRender;

/// The pop-out window of a document's trace plots: its own copies of the
/// pages, shown one at a time, with a page-number field and the saves. It
/// keeps its pages when the document draws anew; closing it deletes it and
/// its copies.
class GraphViewer : public QWidget {
  Q_OBJECT

 public:
  explicit GraphViewer(QWidget* parent = nullptr, const QString& folder = QString(), int page = 0);
  ~GraphViewer() override;

  /// Pixel size of PNG and JPG saves.
  int imageWidth = 0;
  int imageHeight = 0;

 public slots:
  void on_pb_save_clicked();
  void on_pb_saveAll_plot_clicked();
  void on_le_page_textChanged();

 private:
  void move(bool forward);
  void showCurrentPage();
  void setArrows();

  std::unique_ptr<Ui::GraphViewer> form;
  SvgRender* pages;
};

#endif
