/*
 * Picks out of a script's text the few things the front end acts on: the engine, the number of
 * chains, trace plots and grouping. The `#!` line is settled first against the engines in
 * `gCSettings`; then comments are stripped, the rest is cut at semicolons and the statements are
 * read in order. That order matters: a PLOT after BYGROUP is refused, while a BYGROUP after a plot
 * request asks the user. All results gather in one `ScriptPreRead`, and what was read before an
 * error box stays in it.
 */
#include "process/script_preread.hpp"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include "platform/dialogs.hpp"
#include "settings/c_settings.hpp"

namespace {

const QString kByGroupPlot =
    QStringLiteral("The PLOT command is unavaiable with the BYGROUP command.");

// Compares canonical paths, so a symbolic link to an engine matches its target. An engine that
// does not exist has an empty canonical path and is passed over.
bool isEngine(const QString& canonical) {
  for (const QString& engine :
       {gCSettings.commandLineToolName(), gCSettings.stableCommandLineTool(),
        gCSettings.betaCommandLineTool()}) {
    const QString known = QFileInfo(engine).canonicalFilePath();
    if (!known.isEmpty() && known == canonical) return true;
  }
  return false;
}

// A script may come from anyone: a path on its first line starts only a
// program the user configured. A path that names no file is left to the
// start's own refusal, since nothing can be started from it.
void chooseEngine(const QString& line, ScriptPreRead& read) {
  // Upper case serves the keyword test only; the path below comes from the untouched `line`, as
  // file names can be case-sensitive.
  const QString choice = line.toUpper();
  if (choice == "BASE" || choice == "STABLE") {
    read.engine = gCSettings.stableCommandLineTool();
    return;
  }
  if (choice == "PREVIEW" || choice == "BETA") {
    read.engine = gCSettings.betaCommandLineTool();
    return;
  }
  QString path = line;
  // "~/bin/velto" becomes the home folder plus "/bin/velto"; the form "~name" is not expanded.
  if (path == "~" || path.startsWith("~/")) path = QDir::homePath() + path.mid(1);
  read.engine = path;
  const QFileInfo program(path);
  if (!program.isFile()) return;
  if (isEngine(program.canonicalFilePath())) {
    // The file checked is the file started: a bare name is not looked up in PATH.
    read.engine = program.absoluteFilePath();
    return;
  }
  read.refusal =
      "ERROR: The script's first line names a program that is not a configured engine.\n See '" +
      path + "'\n Choose the engine in Preferences.";
}

bool ok(QWidget* parent, const QString& title, const QString& text,
        QMessageBox::StandardButtons buttons = QMessageBox::Ok) {
  return dialogs::ask(dialogs::Request::message(parent, QMessageBox::NoIcon, title, text, buttons))
             .button == QMessageBox::Ok;
}

// Reads one PLOT statement; false when an error box stopped the reading.
bool readPlot(const QStringList& words, ScriptPreRead& read, QWidget* parent) {
  if (read.byGroup) {
    ok(parent, "Error!", kByGroupPlot);
    return false;
  }
  for (const QString& word : words) {
    const QString lower = word.toLower();
    // The statement's own keyword is the first word, so "plots: traceplot" skips one word and then
    // sets the request.
    if (lower == "plot:" || lower == "plots:") continue;
    if (lower == "traceplot" || lower == "traceplots") {
      read.plotRequested = true;
      continue;
    }
    ok(parent, "Error!", "Plot keyword not recognized.\nOffending specification: \"" + word + "\"");
    return false;
  }
  return true;
}

}  // namespace

ScriptPreRead preReadScript(const QString& text, bool autoPlot, QWidget* parent) {
  ScriptPreRead read;
  read.engine = gCSettings.commandLineToolName();
  // Trimming also drops the carriage return of a script with Windows line ends.
  if (text.startsWith("#!")) chooseEngine(text.mid(2).section('\n', 0, 0).trimmed(), read);

  QString normal = text;
  // The added blank lets "chains:4" split into "chains:" and "4"; `simplified` later folds doubled
  // blanks.
  normal.replace('\t', ' ').replace(":", ": ");
  static const QRegularExpression comment(QStringLiteral("#.+\n"));
  // Must run before line breaks become blanks, since the break marks where a comment ends. It also
  // keeps a semicolon inside a comment from cutting a statement.
  normal.replace(comment, QStringLiteral(" "));
  normal.replace('\n', ' ');

  // With Auto-Plot on, BYGROUP asks its question even when the script has no PLOT statement.
  read.plotRequested = autoPlot;
  for (const QString& statement : normal.split(';')) {
    // An empty statement still splits into one empty word, so `first()` has an element to return.
    const QStringList words = statement.simplified().split(' ');
    const QString first = words.first().toLower();
    if (first == "plot:" || first == "plots:") {
      if (!readPlot(words, read, parent)) break;
    } else if (first == "chains:" || first == "chain:") {
      if (words.size() >= 2) {
        bool number = false;
        const int chains = words.at(1).toInt(&number, 10);
        // "chains: 4" gives 4 and "chains: four" gives 0; a later CHAINS statement overwrites an
        // earlier one.
        read.chains = number ? chains : 0;
      } else {
        read.chains = 1;
        qDebug() << "Cannot parse chains - setting to 1";
      }
    } else if (first == "bygroup:") {
      // Set before the question, so a PLOT further down meets the refusal in `readPlot`.
      read.byGroup = true;
      if (read.plotRequested) {
        if (!ok(parent, "Warning!", kByGroupPlot + "\nContinue without plotting?",
                QMessageBox::Ok | QMessageBox::Cancel))
          break;
        read.plotRequested = false;
      }
    }
  }
  return read;
}
