#ifndef VELTO_STUDIO_PLOTS_PLOT_SAVE_DIALOGS_HPP
#define VELTO_STUDIO_PLOTS_PLOT_SAVE_DIALOGS_HPP

class QWidget;
class SvgRender;

/// Save Current Plot: asks for a file ("Save Plot", the last save folder's
/// "plot" + page number with the type of "dType" first in the filter) and
/// saves the current page of `pages` in the format its suffix names, images
/// at `width` x `height` pixels; a name without a suffix gets the type of
/// "dType". Nothing when cancelled.
void saveCurrentPageAsked(QWidget* window, SvgRender& pages, int width, int height);

/// Save All Plots: asks for a PDF ("plots.pdf" in the last save folder) and
/// writes every page of `pages` into it under the wait window; a name
/// without a suffix gets ".pdf". Nothing when cancelled.
void saveAllPagesAsked(QWidget* window, SvgRender& pages);

#endif
