#ifndef VELTO_STUDIO_PLOTS_PLOT_VIEWPORT_HPP
#define VELTO_STUDIO_PLOTS_PLOT_VIEWPORT_HPP

class QWidget;

/// A new viewport for a view of plot pages: an OpenGL widget asking for 8
/// samples when the plot setting "openGl" is on, else a plain widget. A
/// platform that cannot show OpenGL widgets gets the plain widget too: an
/// OpenGL viewport there crashes on its first paint.
QWidget* newPlotViewport();

#endif
