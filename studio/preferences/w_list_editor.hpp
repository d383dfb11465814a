#ifndef VELTO_STUDIO_PREFERENCES_W_LIST_EDITOR_HPP
#define VELTO_STUDIO_PREFERENCES_W_LIST_EDITOR_HPP

#include <QStringList>
#include <QWidget>
#include <memory>

namespace Ui {
class WListEditor;
}
class QListWidgetItem;
class QModelIndex;

/// An ordered list of short texts with buttons to move the current entry up
/// or down, insert a new entry, edit the current one in place and delete it.
/// The texts are neither checked nor interpreted.
class WListEditor : public QWidget {
  Q_OBJECT

 public:
  explicit WListEditor(QWidget* parent = nullptr);
  ~WListEditor() override;

  void setItems(const QStringList& items);
  QStringList items() const;

 private slots:
  void on_tbInsert_clicked();
  void on_tbDelete_clicked();
  void on_tbUpdate_toggled(bool checked);
  void on_listWidget_currentItemChanged(QListWidgetItem* current, QListWidgetItem* previous);
  void on_tbUp_clicked();
  void on_tbDown_clicked();
  void on_listWidget_doubleClicked(const QModelIndex& index);

 private:
  /// Moves the current entry by `offset` rows when it stays inside the list.
  void moveCurrent(int offset);
  /// Inserts `item` at `row` (the end when `row` is past it) and makes it current.
  void insertAt(QListWidgetItem* item, int row);
  void openEditor();
  void closeEditor(QListWidgetItem* item);

  std::unique_ptr<Ui::WListEditor> ui;
};

#endif
