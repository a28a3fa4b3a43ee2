/*
 * Detects whether translucent windows are composited and, if so, paints a soft shadow as nested
 * rounded rectangles in the margin around a frame. Attach sets enabled_, and Paint does nothing
 * while it is false or the size is zero or less.
 */
#include "app/controls/window_shadow.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace retrivo::app {
namespace {

// On X11 a compositing manager owns the selection "_NET_WM_CM_S<screen>".
bool X11CompositorRunning() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr || x11->connection() == nullptr) return false;
  xcb_connection_t* connection = x11->connection();
  // The screen number is the part of DISPLAY after the last dot, or 0 when there is none.
  const char* display = std::getenv("DISPLAY");
  int screen = 0;
  if (display != nullptr) {
    if (const char* dot = std::strrchr(display, '.'); dot != nullptr) screen = std::atoi(dot + 1);
  }
  const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
  const xcb_intern_atom_cookie_t cookie =
      xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.c_str());
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
      xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
  // A failed X request counts as no compositor.
  if (!atom) return false;
  std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
      xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom),
                                    nullptr),
      &std::free);
  return owner && owner->owner != XCB_NONE;
}

}  // namespace

bool CWndShadow::CompositingAvailable() {
  if (qGuiApp == nullptr) return false;
  const QString platform = QGuiApplication::platformName();
  if (platform.startsWith("wayland")) return true;
  if (platform == "xcb") return X11CompositorRunning();
  return false;
}

void CWndShadow::Attach(QWidget* window) {
  enabled_ = window != nullptr && CompositingAvailable();
  if (enabled_) window->setAttribute(Qt::WA_TranslucentBackground);
}

void CWndShadow::Paint(QPainter& painter, const QRect& frame, int radius) const {
  if (!enabled_ || size_ <= 0) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  // Rings from the outside in; each adds a little darkness, the innermost
  // reaching `darkness_` in total. Sharpness steepens the fall-off.
  const QRectF base = QRectF(frame).translated(offset_);
  for (int ring = size_; ring >= 1; --ring) {
    // Each ring is filled over all the smaller ones, so alphas pile up toward the frame. With the
    // defaults (size 4, sharpness 5, darkness 120) the exponent is 2.5: the outermost ring has t
    // 0.2 and alpha 1, and the innermost has t 0.8 and alpha 34.
    const double t = 1.0 - static_cast<double>(ring) / (size_ + 1);
    const double weight = std::pow(t, std::max(1, sharpness_) / 2.0);
    QColor colour = colour_;
    colour.setAlpha(std::clamp(static_cast<int>(darkness_ * weight * 2.0 / size_), 0, 255));
    painter.setBrush(colour);
    QPainterPath path;
    // The corner radius grows with the ring, so each ring stays parallel to the frame's rounded
    // corners.
    path.addRoundedRect(base.adjusted(-ring, -ring, ring, ring), radius + ring, radius + ring);
    painter.drawPath(path);
  }
  painter.restore();
}

}  // namespace retrivo::app
