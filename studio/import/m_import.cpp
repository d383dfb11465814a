/*
 * Serves the imported cells and column names to Qt's views. CImport::loadData calls setRows first
 * and then setHeaders or clearHeaders, because names are applied to as many columns as the rows
 * need. Views see one column per entry of mHeaders, while mColumns only records the width of the
 * data. The missing-value code is not stored here: data asks gCImport for it on each call.
 */
#include "import/m_import.hpp"

#include <QBrush>
#include <QColor>
#include <QMessageBox>
#include <QRegularExpression>

#include "import/c_import.hpp"
#include "platform/dialogs.hpp"
#include "settings/c_settings.hpp"

MImport::MImport(QObject* parent) : QAbstractTableModel(parent) {}

int MImport::rowCount(const QModelIndex& parent) const {
  // A valid parent is a cell, and the cells of a table have no children.
  return parent.isValid() ? 0 : int(mRows.size());
}

int MImport::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(mHeaders.size());
}

QVariant MImport::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  bool haveMissing = false;
  // An empty code or one that is no whole number leaves haveMissing false, and no cell is marked.
  const int missing = gCImport.importMissingValue().toInt(&haveMissing, 10);
  QString text;
  bool isNumber = false;
  bool isMissing = false;
  // Rows can be shorter than the header list; a position without a cell keeps the empty text and
  // counts as no number.
  if (index.row() < mRows.size() && index.column() < mRows[index.row()].size()) {
    const QString& cell = mRows[index.row()][index.column()];
    // A cell that is no number reads as 0, so code 0 marks words as missing.
    const double value = cell.toDouble(&isNumber);
    // Compared before rounding: with code -999 the cell "-999.0" matches and shows as "(-999.00)".
    if (haveMissing) isMissing = double(missing) == value;
    text = isNumber ? QStringLiteral("%1").arg(value, 0, 'f', 2) : cell;
  }
  switch (role) {
    case Qt::DisplayRole:
      return isMissing ? QStringLiteral("(%1)").arg(text) : text;
    case Qt::BackgroundRole:
      // Missing is tested first, since a word under code 0 is both missing and no number.
      if (isMissing) return QBrush(Qt::black);
      if (!isNumber) return QBrush(Qt::red);
      return {};
    case Qt::ForegroundRole:
      if (isMissing || !isNumber) return QBrush(Qt::white);
      return {};
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
    default:
      return {};
  }
}

QVariant MImport::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return QStringLiteral("%1").arg(section + 1);
  if (section >= 0 && section < mHeaders.size()) return mHeaders[section];
  return QStringLiteral("Var%1").arg(section + 1);
}

void MImport::setRows(const QList<QStringList>& rows, int columns) {
  beginResetModel();
  mRows = rows;
  mColumns = columns;
  endResetModel();
}

void MImport::clearRows() {
  beginResetModel();
  mRows.clear();
  endResetModel();
}

QStringList MImport::headers() const { return mHeaders; }

QString MImport::header(int index) const { return mHeaders.value(index); }

QString MImport::headerText() const { return mHeaders.join(gCSettings.mVariablesSeparator); }

bool MImport::checkHeaderCount() {
  // Surplus names pass; only a shortage is refused.
  if (mColumns <= mHeaders.size()) return true;
  dialogs::ask(dialogs::Request::message(
      nullptr, QMessageBox::Critical, tr("Import Data"),
      tr("Number Of Names Provided Doesn't Matche The Number Of Columns"), QMessageBox::Ok));
  return false;
}

void MImport::setHeader(int column, const QString& name) {
  const bool blank = name.trimmed().isEmpty();
  if (column >= 0 && column < mHeaders.size()) {
    if (!blank) mHeaders[column] = name;
    return;
  }
  // The table has a column per name: a view must hear of each new one.
  const int at = int(mHeaders.size());
  // The column goes to the end whatever `column` says. applyHeaders counts up from 0, so there the
  // two agree.
  beginInsertColumns(QModelIndex(), at, at);
  mHeaders.append(blank ? mHeaderFormat.arg(column) : name);
  endInsertColumns();
}

void MImport::applyHeaders(const QStringList& names) {
  if (mRows.isEmpty()) return;
  // value() gives an empty name past the end of `names`, which setHeader takes as keep or
  // generate.
  for (int column = 0; column < mColumns; ++column) setHeader(column, names.value(column));
  // setHeader sends no signal when it renames, so one signal here covers all columns.
  if (!mHeaders.isEmpty()) emit headerDataChanged(Qt::Horizontal, 0, int(mHeaders.size()) - 1);
}

bool MImport::expandRange(const QString& text, QStringList& out) const {
  out.clear();
  const QString separator{QLatin1Char(mRangeSeparator)};
  // The back reference \1 demands the same word on both sides: "y1-y3" matches, "x1-y3" does not.
  const QRegularExpression range(QStringLiteral("(\\w+)\\d+%1\\1\\d+")
                                     .arg(QRegularExpression::escape(separator)));
  if (!range.match(text).hasMatch()) return false;
  const QStringList parts = text.split(separator, Qt::KeepEmptyParts, Qt::CaseSensitive);
  const QString first = parts.value(0);
  const QString last = parts.value(1);
  static const QRegularExpression digits(QStringLiteral("\\d+"));
  const qsizetype p = first.indexOf(digits);
  // The match may lie further on in the text: "a-y1-y2" matches, yet its first part "a" has no
  // digit.
  if (p < 0) return false;
  const QString prefix = first.left(p);
  const int from = first.mid(p).toInt(nullptr, 10);
  // Both sides share the prefix, so the same cut serves both: "y1-y3" has p = 1, prefix "y" and
  // the numbers 1 to 3.
  const int to = last.mid(p).toInt(nullptr, 10);
  if (from >= to) return false;
  for (int k = from; k <= to; ++k) out << QStringLiteral("%1%2").arg(prefix, QString::number(k));
  return true;
}

QStringList MImport::expandRanges(const QStringList& names) const {
  QStringList expanded;
  QStringList range;
  for (const QString& name : names) {
    // `range` can be reused because expandRange clears it first. A name that is no rising range,
    // such as "y3-y1", is kept as it stands.
    if (expandRange(name, range))
      expanded << range;
    else
      expanded << name;
  }
  return expanded;
}

void MImport::setHeaders(const QString& text) {
  applyHeaders(expandRanges(
      text.split(gCSettings.mVariablesSeparator, Qt::KeepEmptyParts, Qt::CaseSensitive)));
}

void MImport::clearHeaders() {
  // An empty list would ask for the removal of columns 0 to -1, which the model protocol does not
  // allow.
  if (!mHeaders.isEmpty()) {
    beginRemoveColumns(QModelIndex(), 0, int(mHeaders.size()) - 1);
    mHeaders.clear();
    endRemoveColumns();
  }
  // Empty text supplies only blank names, so each data column gets a generated one. Without rows
  // nothing is applied and the table is left with no columns.
  setHeaders(QString());
}
