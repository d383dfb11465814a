#ifndef VELTO_STUDIO_FILES_FILE_HANDLING_HPP
#define VELTO_STUDIO_FILES_FILE_HANDLING_HPP

#include <QChar>
#include <QFileInfo>
#include <QObject>
#include <QString>
#include <QStringList>

/// One text file on disk: its name, the folder the dialogs start in and its
/// lines. It is read and written whole as UTF-8; no file stays open between
/// calls. For data files it finds the column separator and a header line.
class FileHandling : public QObject {
  Q_OBJECT

 public:
  explicit FileHandling(QObject* parent = nullptr);

  /// Accepts `path` when it names an existing entry; otherwise forgets the name.
  bool open(const QString& path);
  /// Asks for a file with the open dialog, then opens it.
  bool open();
  /// `open` with the dialog; the start folder becomes the chosen file's
  /// folder, or empty when the dialog was cancelled.
  QString selectFile(bool* ok = nullptr);

  bool read();
  QString readText(bool* ok = nullptr);
  /// The system's reason why the last read could not open the file.
  QString errorString() const;
  /// Replaces the file by `text`; the old file stays whole until the new one
  /// is complete. A failure is shown as a warning and gives false.
  bool save(const QString& text);
  bool saveAs(const QString& text, const QString& suggestedName);
  bool saveTextAs(const QString& name, const QString& text);
  bool saveTextAs(const QString& text);

  void setText(const QString& text);
  QString text() const;
  QStringList lines() const;
  QString fileName() const;
  bool isValid(bool warn);
  bool hasFileName() const;
  QFileInfo fileInfo() const;
  /// Whether the file lies in a folder directly below the examples folder.
  bool isExample() const;
  void reset();

  /// Finds the column separator from data lines 2 to 21; false, after a
  /// warning when `warn`, when more than one kind of separator is left.
  bool detectSeparator(bool warn = true);
  /// The column separator `detectSeparator` found; NUL before it ran.
  QChar dataSeparator() const;
  /// Line 1, simplified, when it holds anything but number characters and
  /// the data separator; `ok` tells whether it does.
  QString detectHeader(bool* ok = nullptr);
  /// Drops line 1 and writes the file back.
  bool removeHeader();

  QString mOpenTitle;
  QString mSaveTitle;
  QString mPattern;
  QString mFilter;
  QString mFolder;

 signals:
  void did_open();
  void did_read();
  void did_save();

 private:
  bool askSaveName(const QString& startPath, const QString& filter);

  char mSeparator = '\n';
  QStringList mLines;
  bool mValid = false;
  QString mFileName;
  QString mReadError;
  QChar mDataSeparator = QChar(0);
};

#endif
