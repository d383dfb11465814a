#ifndef VELTO_STUDIO_IMPORT_M_IMPORT_HPP
#define VELTO_STUDIO_IMPORT_M_IMPORT_HPP

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QStringList>

/// The cells of an imported data file with the names of its columns. A
/// number shows with two decimals, the missing-value code of `gCImport` in
/// brackets, white on black, and any other text white on red. The table has
/// one column per name; names accumulate over loads until `clearHeaders`.
class MImport : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit MImport(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

  /// Replaces the rows; `columns` is the largest number of cells in a row.
  void setRows(const QList<QStringList>& rows, int columns);
  /// Drops the rows; the column count stays.
  void clearRows();

  QStringList headers() const;
  /// The name at `index`; empty outside the list.
  QString header(int index) const;
  /// The names joined with the variables separator of the settings.
  QString headerText() const;
  /// Whether every data column has a name; a critical message when not.
  bool checkHeaderCount();

  /// Renames `column` unless `name` is blank; past the list, appends `name`,
  /// or a generated name numbered `column` when it is blank.
  void setHeader(int column, const QString& name);
  /// `setHeader` for every data column, with an empty name past `names`.
  /// Does nothing without rows.
  void applyHeaders(const QStringList& names);
  /// "y1-y3" gives y1, y2 and y3 in `out`: the same word on both sides and a
  /// rising number. False, with `out` empty, for anything else.
  bool expandRange(const QString& text, QStringList& out) const;
  QStringList expandRanges(const QStringList& names) const;
  /// Splits `text` at the variables separator, expands its ranges and
  /// applies the names.
  void setHeaders(const QString& text);
  /// Starts the names afresh: every data column gets a generated name.
  void clearHeaders();

 private:
  QStringList mHeaders{QStringLiteral("<NO DATA>")};
  QList<QStringList> mRows;
  int mColumns = 0;
  QString mHeaderFormat = QStringLiteral("Var%1");
  char mRangeSeparator = '-';
};

extern MImport gMImport;

#endif
