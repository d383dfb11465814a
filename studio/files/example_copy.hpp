#ifndef VELTO_STUDIO_FILES_EXAMPLE_COPY_HPP
#define VELTO_STUDIO_FILES_EXAMPLE_COPY_HPP

#include <QString>
#include <QStringList>

// The user's own copy of a shipped example, for an installation whose
// examples folder cannot be written: a run writes its report and SAVE files
// beside the script.

/// The folder of the copy of the example in `exampleFolder`: one of the same
/// name in "Velto Examples" of the user's documents folder. It follows from
/// the example's folder alone, never from what a script says.
QString exampleCopyFolder(const QString& exampleFolder);

/// The files of `exampleFolder` whose namesakes in `copyFolder` exist and
/// differ from them: copying would replace what the user may have changed.
QStringList changedCopies(const QString& exampleFolder, const QString& copyFolder);

/// Writes every file of `exampleFolder` (the script and its data) into
/// `copyFolder`, made when missing, replacing namesakes there. The copies
/// can be written whatever the installed files' permissions. Empty when
/// done, else the reason with the file it concerns.
QString copyExample(const QString& exampleFolder, const QString& copyFolder);

#endif
