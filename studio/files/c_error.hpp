#ifndef VELTO_STUDIO_FILES_C_ERROR_HPP
#define VELTO_STUDIO_FILES_C_ERROR_HPP

#include <QObject>
#include <QString>

/// The plain warning box titled "Warning"; nothing creates an object of it.
class CError : public QObject {
  Q_OBJECT

 public:
  explicit CError(QObject* parent = nullptr);
  ~CError() override;

  /// Shows `text` in a modal warning box without parent window and returns
  /// when the user closes it.
  static void warning(const QString& text);
};

#endif
