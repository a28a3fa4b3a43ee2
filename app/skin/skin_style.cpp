/*
 * Builds the application's look from the desktop palette. Hint, line, footer, hover, disabled,
 * link and selection colours are derived by mixing palette colours with the fixed accents,
 * substituted into a style-sheet template, and applied together with the Fusion style. An event
 * filter on the application rebuilds and reapplies the sheet whenever the palette changes. The
 * file also registers the compiled-in pictures once and renders them at the target screen's pixel
 * ratio, optionally recoloured to one colour.
 */
#include "app/skin/skin_style.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QPainter>
#include <QPalette>
#include <QStyleFactory>
#include <QWidget>

// Outside any namespace: the resource initialiser is a global function.
static void InitSkinQrc() {
  Q_INIT_RESOURCE(skin);
}

namespace retrivo::app {
namespace {

// An opaque colour becomes #rrggbb; any transparency gives #aarrggbb, so the alpha survives in the
// sheet.
QString Hex(const QColor& colour) {
  return colour.name(colour.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb);
}

// Linear blend per channel: t 0 gives a, t 1 gives b. For example, red 1.0 mixed toward red 0.0 at
// t 0.38 gives 0.62. Alpha is not blended, so the result is always opaque.
QColor Mix(const QColor& a, const QColor& b, double t) {
  return QColor::fromRgbF(static_cast<float>(a.redF() * (1 - t) + b.redF() * t),
                          static_cast<float>(a.greenF() * (1 - t) + b.greenF() * t),
                          static_cast<float>(a.blueF() * (1 - t) + b.blueF() * t));
}

// Rebuilds the style sheet when the desktop's palette changes.
class PaletteWatcher : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // busy_ stops a palette-change event that arrives while the sheet is being set from starting
    // another rebuild inside this call.
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange && !busy_) {
      busy_ = true;
      qApp->setStyleSheet(SkinStyleSheet(QApplication::palette()));
      busy_ = false;
    }
    // Returning false lets every event, the palette change included, continue to its normal
    // handlers.
    return false;
  }

 private:
  bool busy_ = false;
};

}  // namespace

void InitSkinResources() {
  // The static's initialiser runs once per process, so later calls do not register the resources a
  // second time.
  static const bool done = [] {
    InitSkinQrc();
    return true;
  }();
  (void)done;
}

bool IsDarkPalette(const QPalette& palette) {
  // Lightness runs from 0 to 255; a window colour below the midpoint 128 counts as dark.
  return palette.color(QPalette::Window).lightness() < 128;
}

QString SkinStyleSheet(const QPalette& palette) {
  const bool dark = IsDarkPalette(palette);
  const QColor window = palette.color(QPalette::Window);
  const QColor base = palette.color(QPalette::Base);
  const QColor text = palette.color(QPalette::WindowText);
  // Hint text lies 38 % of the way from text to window colour. Lines sit close to the window (78 %
  // dark, 84 % light), and the footer moves only 5 % or 3.5 % from window toward text.
  const QColor hint = Mix(text, window, 0.38);
  const QColor line = Mix(text, window, dark ? 0.78 : 0.84);
  const QColor footer = Mix(window, text, dark ? 0.05 : 0.035);
  // lighter(112) gives a colour 12 % brighter for hover; the disabled primary is the accent pulled
  // 55 % toward the window.
  const QColor primaryHover = kDeviceAccent.lighter(112);
  const QColor primaryDisabled = Mix(kDeviceAccent, window, 0.55);
  // On dark windows the link is brightened so it stands out; on light ones it is slightly
  // darkened.
  const QColor link = dark ? kDeviceAccent.lighter(135) : kDeviceAccent.darker(105);
  // The selection tint is stronger on dark palettes (45 % accent) than on light ones (22 %), so
  // selected rows stay visible against either base.
  const QColor selection = Mix(base, kDeviceAccent, dark ? 0.45 : 0.22);

  // Each @name below is a placeholder, replaced further down by its colour as a hex string;
  // colours written as literals stay the same in both palettes.
  QString css = R"(
#WindowFrame { background: @window; border: 1px solid @line; border-radius: 6px; }
#TabPage { background: @base; border: 1px solid @line; border-radius: 10px; }
#TitleBar { background: @titlebar; border-top-left-radius: 6px; border-top-right-radius: 6px; }
#TitleBar QLabel { color: #ffffff; }
#LblProductName { font-weight: 600; font-size: 10.5pt; padding-left: 6px; }
#TitleBar QToolButton { border: none; border-radius: 4px; padding: 4px; min-width: 30px; min-height: 24px; }
#TitleBar QToolButton:hover { background: rgba(255,255,255,0.16); }
#TitleBar QToolButton:pressed { background: rgba(255,255,255,0.26); }
#TitleBar QToolButton#closebtn:hover { background: #E5484D; }
#CaptionBar { background: @titlebar; }
#CaptionBar QLabel { color: #ffffff; font-weight: 600; }
#CaptionBar QToolButton { border: none; border-radius: 4px; padding: 4px; min-width: 28px; min-height: 24px; }
#CaptionBar QToolButton:hover { background: #E5484D; }
#ButtonBar { background: @footer; border-top: 1px solid @line; }
QLabel[role="optionTitle"] { font-size: 13pt; font-weight: 600; color: @text; }
QLabel[role="optionText"] { color: @hint; }
retrivo--app--COptionCard[selected="true"] QLabel { color: #ffffff; }
QLabel[role="heading"] { font-size: 11.5pt; font-weight: 600; }
QLabel[role="deviceName"] { font-size: 15pt; font-weight: 600; }
QLabel[role="hint"] { color: @hint; }
#FooterBar QPushButton { color: @hint; border: none; background: transparent; padding: 2px 4px; }
QPushButton { border: 1px solid @line; border-radius: 6px; padding: 7px 18px; background: @base; color: @text; }
QPushButton:hover { border-color: @accent; }
QPushButton:focus { border-color: @accent; }
QPushButton:disabled { color: @hint; }
QPushButton[role="primary"] { background: @accent; border: 1px solid @accent; color: #ffffff; font-weight: 600; }
QPushButton[role="primary"]:hover { background: @primaryhover; border-color: @primaryhover; }
QPushButton[role="primary"]:disabled { background: @primarydisabled; border-color: @primarydisabled; color: #f4f7fb; }
QPushButton[role="link"] { border: none; background: transparent; color: @link; padding: 0px; text-decoration: underline; text-align: left; }
QTreeWidget#BackupFileList { border: 1px solid @line; border-radius: 6px; background: @base; alternate-background-color: @footer; }
QTreeWidget#BackupFileList::item { height: 40px; }
QTreeWidget#BackupFileList::item:selected { background: @selection; color: @text; }
QHeaderView::section { background: @footer; color: @hint; border: none; border-bottom: 1px solid @line; padding: 6px 8px; font-weight: 600; }
QMenu { background: @base; border: 1px solid @line; border-radius: 4px; padding: 4px 0px; }
QMenu::item { padding: 5px 28px 5px 25px; min-height: 15px; color: @text; }
QMenu::item:selected { background: @selection; }
QMenu::icon { padding-left: 6px; }
QMenu::separator { height: 1px; background: #495867; margin: 4px 0px; }
QLineEdit { border: 1px solid @line; border-radius: 5px; padding: 4px 6px; background: @base; color: @text; }
QLineEdit:focus { border-color: @accent; }
QProgressBar { border: none; border-radius: 4px; background: @line; max-height: 8px; }
QProgressBar::chunk { border-radius: 4px; background: @accent; }
)";
  // Each pair is a placeholder and its colour; replace() substitutes every occurrence of each name
  // in the template.
  const std::pair<const char*, QColor> colours[] = {
      {"@window", window},
      {"@base", base},
      {"@text", text},
      {"@hint", hint},
      {"@line", line},
      {"@footer", footer},
      {"@titlebar", kTitleBarColour},
      {"@accent", kDeviceAccent},
      {"@primaryhover", primaryHover},
      {"@primarydisabled", primaryDisabled},
      {"@link", link},
      {"@selection", selection},
  };
  // No name is the beginning of another, so the order does not matter.
  for (const auto& [name, colour] : colours) css.replace(name, Hex(colour));
  return css;
}

void ApplySkinStyle(QApplication& app) {
  InitSkinResources();
  // If Fusion cannot be created, the current style stays and only the sheet is applied.
  if (QStyle* fusion = QStyleFactory::create("Fusion")) app.setStyle(fusion);
  app.setStyleSheet(SkinStyleSheet(QApplication::palette()));
  // The watcher is created and installed on the first call only; it is parented to app, so the
  // application owns and deletes it.
  static PaletteWatcher* watcher = [&app] {
    auto* created = new PaletteWatcher(&app);
    app.installEventFilter(created);
    return created;
  }();
  (void)watcher;
}

QPixmap SkinPixmap(const QString& path, QSize size, const QWidget* widget) {
  // Without a widget, the application's ratio is used. At ratio 2, a 24×24 request yields a 48×48
  // pixel image.
  const qreal ratio = widget != nullptr ? widget->devicePixelRatioF() : qApp->devicePixelRatio();
  QPixmap pixmap = QIcon(path).pixmap(size, ratio);
  // The pixmap is marked with the ratio so painters and layouts treat it as size
  // device-independent pixels.
  pixmap.setDevicePixelRatio(ratio);
  return pixmap;
}

QPixmap TintedPixmap(const QString& path, QSize size, const QColor& colour, const QWidget* widget) {
  QPixmap pixmap = SkinPixmap(path, size, widget);
  QPainter painter(&pixmap);
  // SourceIn keeps each pixel's alpha and replaces its colour, so transparent areas stay
  // transparent and every drawn stroke takes colour.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  // The painter works in device-independent units on a high-ratio pixmap, so dividing the pixel
  // size by the ratio makes the rectangle cover the whole image.
  painter.fillRect(QRect(QPoint(0, 0), pixmap.size() / pixmap.devicePixelRatio()), colour);
  return pixmap;
}

}  // namespace retrivo::app
