/*
 * Routes an offer to the living Script if there is one, else to a modal dialog chosen by the
 * number of names.
 */
#include "dialogs/update_offer.hpp"

#include "dialogs/update.hpp"
#include "dialogs/update2.hpp"

namespace update_offer {

namespace {

Script* current = nullptr;

}  // namespace

int offer(const QStringList& names, const QStringList& versions) {
  if (current) {
    current->offers.append({names, versions});
    // Each result is used up: with one Accepted scripted, the second offer gets Rejected.
    return current->results.isEmpty() ? int(QDialog::Rejected) : current->results.takeFirst();
  }
  if (names.size() == 2) {
    Update2 dialog(names, versions);
    return dialog.exec();
  }
  Update dialog(names.value(0), versions.value(0));
  return dialog.exec();
}

Script::Script() { current = this; }

Script::~Script() { current = nullptr; }

}  // namespace update_offer
