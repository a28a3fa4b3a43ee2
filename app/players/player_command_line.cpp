/*
 * Parses the video player's arguments and formats its position report. Each option in ValueOptions
 * consumes the next argument, and of those only -x, -y and -geometry are kept. Other dashed words
 * are skipped, and each remaining word overwrites the file, so the last one wins.
 */
#include "app/players/player_command_line.h"

#include <QSet>

namespace retrivo::players {
namespace {

// Options that are followed by a value.
const QSet<QString>& ValueOptions() {
  static const QSet<QString> options{"-aspect", "-vo", "-lavdopts", "-geometry", "-x", "-y",
                                     "-ao",     "-vf", "-af",       "-ss",       "-wid"};
  return options;
}

}  // namespace

VideoCommandLine ParseVideoCommandLine(const QStringList& arguments) {
  VideoCommandLine line;
  int width = 0;
  int height = 0;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (ValueOptions().contains(argument)) {
      // A value option at the end stops parsing; any file seen before it is kept.
      if (i + 1 >= arguments.size()) break;  // an option without its value
      const QString value = arguments[++i];
      if (argument == "-x") width = value.toInt();
      if (argument == "-y") height = value.toInt();
      if (argument == "-geometry") {
        const QStringList parts = value.split(':');
        bool okX = false;
        bool okY = false;
        if (parts.size() == 2) {
          const int x = parts[0].toInt(&okX);
          const int y = parts[1].toInt(&okY);
          // Example: "100:50" gives QPoint(100, 50); "100" or "a:50" leaves the position unset.
          if (okX && okY) line.position = QPoint(x, y);
        }
      }
      continue;
    }
    if (argument.startsWith('-') && argument.size() > 1) continue;  // a flag we do not use
    line.file = argument;
  }
  // The size is set only when both -x and -y are positive.
  if (width > 0 && height > 0) line.size = QSize(width, height);
  return line;
}

QString PositionLine(qint64 positionMs, qint64 durationMs) {
  // Example: 1200 ms of 3000 ms gives 40; a position past the end is capped at 100, and a zero
  // duration gives 0 instead of dividing.
  const qint64 percent = durationMs > 0 ? std::min<qint64>(100, positionMs * 100 / durationMs) : 0;
  return QStringLiteral("Position: %1 s of %2 s (%3%)")
      .arg(positionMs / 1000.0, 0, 'f', 1)
      .arg(durationMs / 1000.0, 0, 'f', 1)
      .arg(percent);
}

}  // namespace retrivo::players
