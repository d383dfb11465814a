#ifndef VELTO_STUDIO_PREFERENCES_PLOT_DEFAULTS_CHECK_HPP
#define VELTO_STUDIO_PREFERENCES_PLOT_DEFAULTS_CHECK_HPP

class QWidget;
namespace Ui {
class USetting;
}

namespace plot_defaults {

/// Checks the plot page of the Preferences form: each non-empty field must be
/// a whole number of at least 1 ("max" also for the stop iteration and the
/// number of chains) and the start must come before the stop. When all pass,
/// the typed values are merged into the stored plot settings with the check
/// boxes and save type, the fields are emptied and true is returned; else the
/// first problem is shown over `window` and nothing is stored.
bool check(Ui::USetting& form, QWidget* window);

}  // namespace plot_defaults

#endif
