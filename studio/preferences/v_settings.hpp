#ifndef VELTO_STUDIO_PREFERENCES_V_SETTINGS_HPP
#define VELTO_STUDIO_PREFERENCES_V_SETTINGS_HPP

#include <QMap>
#include <QString>
#include <QWidget>
#include <memory>

namespace Ui {
class USetting;
}
class QCloseEvent;
class QTreeWidgetItem;

/// The Preferences window: the engine and its parameter list, the default
/// plot settings, the fonts, the pane layout, the palette, the text of a new
/// script and the outside modelling program. Every value goes through
/// `gCSettings`; closing only hides the window, with its edits kept.
class VSettings : public QWidget {
  Q_OBJECT

 public:
  explicit VSettings(QWidget* parent = nullptr);
  ~VSettings() override;

  /// The sample of the engine's banner shown in the output font; empty when
  /// the resource is missing.
  static QString outputExample();

 public slots:
  void setSyntaxEditorExampleFont();
  void setSyntaxEditorExampleOutLogFont();
  void on_tw_Category_currentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
  void on_tb_Open_clicked();
  void on_tb_mplusPathOpen_clicked();
  /// Stores every control; false when the plot settings were refused, after
  /// the engine, fonts, new-script text and highlighting were stored.
  bool on_pb_Apply_clicked();
  void on_pb_Close_clicked();
  void on_pb_OK_clicked();
  void on_tb_Reset_clicked();
  void customToggle(bool vChecked);
  /// Shows the window on the engine page, its category current in the tree.
  void on_notifyVeltoCheckFailed();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void loadSettings();
  /// Makes `page` of the stacked pages current, and its category the tree's
  /// current item.
  void showPage(int page);
  bool checkPlotSettings();
  /// The chosen program's path, or empty when the chooser gave none.
  QString chooseProgram();

  QMap<QString, int> mCategoryPages;
  std::unique_ptr<Ui::USetting> ui;
};

#endif
