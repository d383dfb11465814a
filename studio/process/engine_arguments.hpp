#ifndef VELTO_STUDIO_PROCESS_ENGINE_ARGUMENTS_HPP
#define VELTO_STUDIO_PROCESS_ENGINE_ARGUMENTS_HPP

#include <QString>
#include <QStringList>

/// The engine's command line from the user's parameter list: the first
/// element equal to `keyword` (whole, case-sensitive) becomes `script`, every
/// other element stays in its place, then "--output" `outputFile` and, when
/// `traceFolder` is not null, "--traceplot" `traceFolder`. Without the keyword
/// in the list `error` gets the refusal text and the result is empty.
QStringList engineArguments(const QStringList& params, const QString& keyword,
                            const QString& script, const QString& outputFile,
                            const QString& traceFolder, QString& error);

#endif
