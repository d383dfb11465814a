/*
 * Builds the engine's arguments by putting the script in the keyword's place and appending the
 * output options.
 */
#include "process/engine_arguments.hpp"

QStringList engineArguments(const QStringList& params, const QString& keyword,
                            const QString& script, const QString& outputFile,
                            const QString& traceFolder, QString& error) {
  const qsizetype at = params.indexOf(keyword);
  if (at < 0) {
    error = QStringLiteral("Command File Name Keyword has not been defined in the parameters list");
    return {};
  }
  QStringList arguments = params;
  arguments[at] = script;
  arguments << QStringLiteral("--output") << outputFile;
  // Only a null folder leaves the option out; an empty but non-null one still adds it.
  if (!traceFolder.isNull()) arguments << QStringLiteral("--traceplot") << traceFolder;
  return arguments;
}
