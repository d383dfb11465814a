#ifndef VELTO_STUDIO_PLOTS_PLOT_FILE_TYPES_HPP
#define VELTO_STUDIO_PLOTS_PLOT_FILE_TYPES_HPP

#include <QString>

/// The file types a plot page is saved as, by the index of the plot setting
/// "dType": 0 ".pdf", 1 ".png", 2 ".jpg", 3 ".svg"; any other index reads 0.
QString plotFileType(int index);

/// The save dialog's filter with the preferred type first and the others in
/// index order: "Images ( *.png *.pdf *.jpg *.svg)" for 1.
QString plotFileFilter(int preferred);

#endif
