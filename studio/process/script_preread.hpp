#ifndef VELTO_STUDIO_PROCESS_SCRIPT_PREREAD_HPP
#define VELTO_STUDIO_PROCESS_SCRIPT_PREREAD_HPP

#include <QString>

class QWidget;

/// What the front end itself needs of a script before a run; the engine
/// reads the script on its own.
struct ScriptPreRead {
  QString engine;              ///< the program to start
  QString refusal;             ///< not empty: start nothing, show this text
  bool plotRequested = false;  ///< draw the trace plots after a success
  int chains = 2;              ///< chains to plot
  bool byGroup = false;        ///< a BYGROUP statement was seen: no trace folder
};

/// Pre-reads `text`: a first line "#!" chooses the engine (BASE, STABLE,
/// PREVIEW, BETA, or a path that must be the configured, the stable or the
/// beta engine), then the PLOT, CHAINS and BYGROUP statements. Questions and
/// errors are asked through the dialogs, with `parent`; an error box stops
/// the reading, never the run. `autoPlot` is the window's Auto-Plot state.
ScriptPreRead preReadScript(const QString& text, bool autoPlot, QWidget* parent);

#endif
