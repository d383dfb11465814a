#ifndef VELTO_STUDIO_PLOTS_PAGE_FIT_HPP
#define VELTO_STUDIO_PLOTS_PAGE_FIT_HPP

class QGraphicsView;

/// Keeps the page shown in `view` fitted to it whenever the view's viewport
/// is shown or resized, also after the viewport is replaced (from the next
/// pass of the event loop; call it again right after a replacement to fit
/// from then on). Only the view is scaled: the page's scene, whose size the
/// saved files take, keeps its own.
void keepPageFitted(QGraphicsView* view);

/// Scales `view` in proportion so that the whole page of its scene shows, as
/// large as the viewport allows: a page wider than the pane in proportion
/// fills the pane's width. Without a page the view is left unscaled.
void fitPage(QGraphicsView* view);

#endif
