#ifndef VELTO_STUDIO_DIALOGS_UPDATE_OFFER_HPP
#define VELTO_STUDIO_DIALOGS_UPDATE_OFFER_HPP

// How the update check offers what it found: Update for one component,
// Update2 for two, run modally. Tests put a Script in place of the dialogs,
// which records every offer and gives the scripted results.

#include <QDialog>
#include <QList>
#include <QStringList>

namespace update_offer {

struct Offer {
  QStringList names;
  QStringList versions;
};

/// Offers the updates of `names` (one or two) and returns the dialog's
/// result: QDialog::Accepted when the user wants to update now.
int offer(const QStringList& names, const QStringList& versions);

/// For tests: while it lives, every offer is recorded and answered from
/// `results` in order (Rejected when none is left).
class Script {
 public:
  Script();
  ~Script();
  Script(const Script&) = delete;
  Script& operator=(const Script&) = delete;

  QList<Offer> offers;
  QList<int> results;
};

}  // namespace update_offer

#endif
