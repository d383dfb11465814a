#ifndef VELTO_STUDIO_PLATFORM_DARK_STYLE_HPP
#define VELTO_STUDIO_PLATFORM_DARK_STYLE_HPP

#include <QPalette>
#include <QProxyStyle>

/// The dark look: the Fusion style drawn with the dark palette of the resource
/// bundle ":/dark_style/" (light text on a dark window).
class DarkStyle : public QProxyStyle {
  Q_OBJECT

 public:
  DarkStyle();

  QPalette standardPalette() const override;
  void polish(QPalette& palette) override;
  using QProxyStyle::polish;

  /// The palette of ":/dark_style/palette.txt" over Fusion's own.
  static QPalette darkPalette();
};

#endif
