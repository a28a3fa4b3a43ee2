// The skin: compiled-in artwork, colours and the style sheet of every window.
//
// Colours follow the desktop's palette (light or dark); only the brand
// colours are our own:
//   title bars     deep navy, white text, in both palettes
//   device option  blue            backup option  green
//   primary button blue, white text
// The style sheet is rebuilt whenever the application palette changes.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

class QApplication;
class QWidget;

namespace retrivo::app {

inline const QColor kDeviceAccent{0x2F, 0x80, 0xED};
inline const QColor kBackupAccent{0x1F, 0xA9, 0x71};
inline const QColor kTitleBarColour{0x1B, 0x2A, 0x3C};
inline const QColor kDeletedColour{0xF3, 0x73, 0x02};  // deleted rows and messages

// Registers the skin's compiled-in pictures (the skin lives in a static
// library, whose resources the linker would otherwise drop).
void InitSkinResources();

// Fusion style plus our style sheet; follows later palette changes.
void ApplySkinStyle(QApplication& app);

// The style sheet for `palette` (exposed for tests).
[[nodiscard]] QString SkinStyleSheet(const QPalette& palette);

[[nodiscard]] bool IsDarkPalette(const QPalette& palette);

// A skin picture at `size` device-independent pixels, sharp on the screen
// of `widget` (any scale factor).
[[nodiscard]] QPixmap SkinPixmap(const QString& path, QSize size, const QWidget* widget);
// The same, every painted pixel in `colour` (single-colour line icons).
[[nodiscard]] QPixmap TintedPixmap(const QString& path, QSize size, const QColor& colour,
                                   const QWidget* widget);

}  // namespace retrivo::app
