// The command lines of the two preview players.
//
//   player  [-aspect A] [-vo V] [-lavdopts O] [-geometry G] [-x W] [-y H] [other -opt] FILE
//   player1 FILE
//
// The video player takes the options the preview has always passed; it uses
// -x and -y (the window's width and height) and -geometry ("X:Y", where the
// window goes) and ignores the rest. An option it does not know is skipped
// alone (a flag). The file is the last argument that is not an option's
// value.
//
// While it plays, the video player writes its position to standard output,
// unbuffered, one line per report: "Position: 1.2 s of 3.0 s (40%)". The
// "%" is what tells the preview that the video plays.
#pragma once

#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>

namespace retrivo::players {

struct VideoCommandLine {
  QString file;                   // empty: none given
  std::optional<QSize> size;      // -x, -y
  std::optional<QPoint> position; // -geometry X:Y
};

// `arguments` without the program name.
[[nodiscard]] VideoCommandLine ParseVideoCommandLine(const QStringList& arguments);

// "Position: 1.2 s of 3.0 s (40%)"; a duration of 0 gives "(0%)".
[[nodiscard]] QString PositionLine(qint64 positionMs, qint64 durationMs);

}  // namespace retrivo::players
