// CWndShadow: the soft shadow around the frameless main window.
//
// A frameless window gets no shadow from the window manager, so the main
// window keeps a transparent margin of `size` pixels around its visible
// frame and this class paints the shadow into it. That needs a compositing
// window manager (or Wayland); without one, transparent pixels show black,
// so the margin is 0 and the window draws a one-pixel outline instead.
//
//   Margin()  size when compositing is available, else 0
//   Paint()   darkness (0..255) at the frame's edge, fading to 0 over
//             `size` pixels, in `colour`, moved by the offset
#pragma once

#include <QColor>
#include <QPoint>
#include <QRect>

class QPainter;
class QWidget;

namespace retrivo::app {

class CWndShadow {
 public:
  // Whether the display blends transparent windows (compositing window
  // manager on X11, always on Wayland, never offscreen).
  [[nodiscard]] static bool CompositingAvailable();

  // Remembers the window and whether it can be transparent; call before the
  // window is first shown.
  void Attach(QWidget* window);

  void SetSize(int size) { size_ = size; }
  void SetSharpness(int sharpness) { sharpness_ = sharpness; }
  void SetDarkness(int darkness) { darkness_ = darkness; }
  void SetPosition(int x, int y) { offset_ = QPoint(x, y); }
  void SetColor(const QColor& colour) { colour_ = colour; }

  [[nodiscard]] bool Enabled() const { return enabled_; }
  [[nodiscard]] int Margin() const { return enabled_ ? size_ : 0; }

  // Paints the shadow of the frame `frame` (window coordinates) with
  // corners of `radius`.
  void Paint(QPainter& painter, const QRect& frame, int radius) const;

 private:
  bool enabled_ = false;
  int size_ = 4;
  int sharpness_ = 5;
  int darkness_ = 120;
  QPoint offset_;
  QColor colour_{0x2D, 0x2D, 0x2D};
};

}  // namespace retrivo::app
