#ifndef VELTO_STUDIO_PLOTS_PLOT_TITLE_HPP
#define VELTO_STUDIO_PLOTS_PLOT_TITLE_HPP

#include <QString>

/// The readable plot title of a parameter from its label's fields: the
/// outcome or variable, the kind of parameter and the term. Its white space
/// is simplified; the caller adds the parameter's number.
QString plotTitle(const QString& f1, const QString& f2, const QString& f3);

#endif
