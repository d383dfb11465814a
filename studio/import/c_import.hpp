#ifndef VELTO_STUDIO_IMPORT_C_IMPORT_HPP
#define VELTO_STUDIO_IMPORT_C_IMPORT_HPP

#include <QObject>
#include <QString>

#include "files/file_handling.hpp"

/// The data file of an import: chosen and read through its file object,
/// checked for a header line, which it offers to strip from the file, and
/// split into the cells of `gMImport`.
class CImport : public QObject {
  Q_OBJECT

 public:
  explicit CImport(QObject* parent = nullptr);

  /// The open dialog; `ok` tells whether a file was chosen.
  QString selectFile(bool* ok = nullptr);
  QString readText(bool* ok = nullptr);
  /// Writes `text` over the data file; false, silently, without a valid file.
  bool save(const QString& text);
  /// False after a message when there is no valid file, or when line 1 is a
  /// header the user does not let go or that cannot be written away.
  bool validateData();
  /// Fills `gMImport` from the lines read, the header line giving the names.
  /// False after a warning when the column separator is not consistent; the
  /// model is filled all the same.
  bool loadData();

 public slots:
  void importMissingValue(const QString& vImportMissingValue);
  QString importMissingValue() const;

 signals:
  void did_open();
  void did_read();
  void did_save();
  void did_import(bool ok);
  void did_clean();

 private:
  FileHandling mFile;
  QString mImportMissingValue;
};

extern CImport gCImport;

#endif
