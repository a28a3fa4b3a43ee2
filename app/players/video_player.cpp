// build/bin/player: the preview's video player (command line in
// player_command_line.h). Plays FILE in its own window and reports its
// position on standard output; ends with 1 when the file cannot be played.
#include <QApplication>
#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>
#include <QVideoWidget>
#include <cstdio>

#include "app/players/player_command_line.h"

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);  // the preview reads the position as it comes
  QApplication app(argc, argv);
  QStringList arguments = QApplication::arguments();
  arguments.removeFirst();
  const retrivo::players::VideoCommandLine line = retrivo::players::ParseVideoCommandLine(arguments);
  if (line.file.isEmpty() || !QFileInfo(line.file).isFile()) {
    std::fprintf(stderr, "player: no video file given, or it cannot be found\n");
    return 1;
  }

  QVideoWidget window;
  window.setWindowTitle(QFileInfo(line.file).fileName());
  window.resize(line.size.value_or(QSize(640, 360)));
  if (line.position) window.move(*line.position);
  QMediaPlayer player;
  QAudioOutput audio;
  player.setAudioOutput(&audio);
  player.setVideoOutput(&window);

  QObject::connect(&player, &QMediaPlayer::errorOccurred, &app,
                   [](QMediaPlayer::Error, const QString& text) {
                     std::fprintf(stderr, "player: %s\n", text.toLocal8Bit().constData());
                     QApplication::exit(1);
                   });
  QObject::connect(&player, &QMediaPlayer::mediaStatusChanged, &app,
                   [](QMediaPlayer::MediaStatus status) {
                     if (status == QMediaPlayer::InvalidMedia) QApplication::exit(1);
                   });
  QTimer report;
  report.setInterval(250);
  QObject::connect(&report, &QTimer::timeout, &app, [&player] {
    // Only once the file has turned out to be playable media.
    const QMediaPlayer::MediaStatus status = player.mediaStatus();
    const bool loaded =
        status == QMediaPlayer::BufferedMedia || status == QMediaPlayer::BufferingMedia;
    if (player.playbackState() != QMediaPlayer::PlayingState || !loaded ||
        (!player.hasVideo() && !player.hasAudio())) {
      return;
    }
    std::printf("%s\n", retrivo::players::PositionLine(player.position(), player.duration())
                            .toUtf8()
                            .constData());
  });
  report.start();

  window.show();
  player.setSource(QUrl::fromLocalFile(QFileInfo(line.file).absoluteFilePath()));
  player.play();
  return QApplication::exec();
}
