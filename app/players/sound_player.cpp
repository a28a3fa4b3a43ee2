// build/bin/player1: the preview's sound player. Its only parameter is the
// file; it shows a small window with the file's name, the position and a
// Play/Pause button, and ends when the sound has played or the window is
// closed (1 when the file cannot be played).
#include <QApplication>
#include <QAudioOutput>
#include <QFileInfo>
#include <QLabel>
#include <QMediaPlayer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>

#include "app/players/player_command_line.h"

int main(int argc, char** argv) {
  // Unbuffered, so each position line reaches a reading process as soon as it is printed.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  QApplication app(argc, argv);
  const QStringList arguments = QApplication::arguments();
  // Exactly one argument naming an existing file is required; anything else exits with 1 before a
  // window appears.
  if (arguments.size() != 2 || !QFileInfo(arguments[1]).isFile()) {
    std::fprintf(stderr, "usage: player1 FILE (an existing sound file)\n");
    return 1;
  }
  const QString file = arguments[1];

  QWidget window;
  window.setWindowTitle(QFileInfo(file).fileName());
  auto* layout = new QVBoxLayout(&window);
  auto* name = new QLabel(QFileInfo(file).fileName(), &window);
  auto* position = new QLabel(&window);
  // Starts as the pause symbol because playback begins at once.
  auto* toggle = new QPushButton(QStringLiteral("||"), &window);
  toggle->setAccessibleName(QStringLiteral("Play/Pause"));
  layout->addWidget(name);
  layout->addWidget(position);
  layout->addWidget(toggle);
  window.resize(320, 110);

  QMediaPlayer player;
  QAudioOutput audio;
  player.setAudioOutput(&audio);
  // The button text shows the action the next click performs.
  QObject::connect(toggle, &QPushButton::clicked, &player, [&player, toggle] {
    if (player.playbackState() == QMediaPlayer::PlayingState) {
      player.pause();
      toggle->setText(QStringLiteral(">"));
    } else {
      player.play();
      toggle->setText(QStringLiteral("||"));
    }
  });
  // Each position change updates the label and prints the same line; before the duration is known,
  // it is 0 and the line reports 0%.
  QObject::connect(&player, &QMediaPlayer::positionChanged, &app, [&player, position](qint64 at) {
    const QString line = retrivo::players::PositionLine(at, player.duration());
    position->setText(line);
    std::printf("%s\n", line.toUtf8().constData());
  });
  // Any playback error writes its text to standard error and ends with 1.
  QObject::connect(&player, &QMediaPlayer::errorOccurred, &app,
                   [](QMediaPlayer::Error, const QString& text) {
                     std::fprintf(stderr, "player1: %s\n", text.toLocal8Bit().constData());
                     QApplication::exit(1);
                   });
  // End of media ends the program with 0, invalid media with 1.
  QObject::connect(&player, &QMediaPlayer::mediaStatusChanged, &app,
                   [](QMediaPlayer::MediaStatus status) {
                     if (status == QMediaPlayer::InvalidMedia) QApplication::exit(1);
                     if (status == QMediaPlayer::EndOfMedia) QApplication::exit(0);
                   });
  window.show();
  // Uses the absolute path, so the file URL does not depend on the working directory.
  player.setSource(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()));
  player.play();
  // The exit code comes from QApplication::exit in the handlers above, or is 0 when the window is
  // closed and the application quits.
  return QApplication::exec();
}
