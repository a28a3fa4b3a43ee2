// The preview's two players: the video player's command line, its "%"
// position reports on a real video, a file it cannot play, the sound player;
// and the preview starting them, or saying MSG1207 when a video cannot play.
// Media are made here with sox and ffmpeg.
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "app/players/player_command_line.h"
#include "gui_test_support.h"

using retrivo::players::ParseVideoCommandLine;
using retrivo::players::PositionLine;

namespace {

// Checks the two player programs built beside the tests, and the parser and position text they
// share. ParseVideoCommandLine turns the preview's argument list into a file, a size and a
// position, and PositionLine formats milliseconds as a percentage. initTestCase makes a one-second
// tone and a three-second video in media_ and records in haveMedia_ whether the tools exist. Every
// test that starts a player skips when haveMedia_ is false. The players run as child processes and
// are judged by their exit code and by what they print.
QString Player(const char* name) {
  return QDir(retrivo::test::ProgramFolder()).filePath(name);
}

// The media tests need sox and ffmpeg on PATH and the libav GStreamer plugin in that library
// folder; if any one is missing, every media test becomes a skip.
bool HaveMediaTools() {
  return !QStandardPaths::findExecutable("sox").isEmpty() &&
         !QStandardPaths::findExecutable("ffmpeg").isEmpty() &&
         QDir("/usr/lib/x86_64-linux-gnu/gstreamer-1.0").exists("libgstlibav.so");
}

// True only when the program finishes within a minute with exit code 0; a program that cannot
// start, or that hangs, counts as a failure.
bool Run(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  return process.waitForFinished(60000) && process.exitCode() == 0;
}

}  // namespace

class PlayersTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void videoCommandLine_data();
  void videoCommandLine();
  void positionLine();
  void videoPlayerReportsPercent();
  void videoPlayerRefusesWhatItCannotPlay_data();
  void videoPlayerRefusesWhatItCannotPlay();
  void soundPlayerPlaysToTheEnd();

 private:
  // Holds tone.wav, tiny.avi and bad.avi, and is removed together with the test object.
  QTemporaryDir media_;
  bool haveMedia_ = false;
};

void PlayersTest::initTestCase() {
  qputenv("QT_QPA_PLATFORM", "offscreen");  // the players inherit it
  haveMedia_ = HaveMediaTools();
  // Without the tools nothing is made, and each media test checks haveMedia_ and skips.
  if (!haveMedia_) return;
  // One second of a 440 Hz sine, in stereo at 44.1 kHz.
  QVERIFY(Run("sox", {"-n", "-r", "44100", "-c", "2", media_.filePath("tone.wav"), "synth", "1",
                      "sine", "440"}));
  // A 160x120 test pattern at 25 frames a second with a sine track, cut to three seconds and
  // encoded as H.264 and AAC; -shortest stops at the shorter of the two inputs.
  QVERIFY(Run("ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i",
                         "testsrc=size=160x120:rate=25", "-f", "lavfi", "-i",
                         "sine=frequency=440", "-t", "3", "-c:v", "libx264", "-pix_fmt",
                         "yuv420p", "-c:a", "aac", "-shortest", media_.filePath("tiny.avi")}));
}

void PlayersTest::videoCommandLine_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<QString>("file");
  QTest::addColumn<QSize>("size");
  QTest::addColumn<QPoint>("position");
  // (-1, -1) stands for an absent optional, because videoCommandLine compares value_or(-1, -1)
  // against it.
  const QSize none(-1, -1);
  // -geometry 845:260 gives the position and -x 326 -y 189 gives the size; the other flags and
  // their values are skipped, and the single bare argument is the file.
  QTest::newRow("the preview's line")
      << QStringList{"-aspect", "16:9", "-vo", "direct3d", "-lavdopts", "threads=4", "-geometry",
                     "845:260", "-x", "326", "-y", "189", "/tmp/tmp.avi"}
      << "/tmp/tmp.avi" << QSize(326, 189) << QPoint(845, 260);
  QTest::newRow("file only") << QStringList{"/a b/c.avi"} << "/a b/c.avi" << none << QPoint(-1, -1);
  QTest::newRow("unknown flags skipped")
      << QStringList{"-really-quiet", "-fs", "v.mp4"} << "v.mp4" << none << QPoint(-1, -1);
  // A trailing -x with nothing after it leaves the size unset rather than failing.
  QTest::newRow("option without value") << QStringList{"v.mp4", "-x"} << "v.mp4" << none
                                        << QPoint(-1, -1);
  // A geometry that is not numeric leaves the position unset, and the file is still found.
  QTest::newRow("bad geometry") << QStringList{"-geometry", "a:b", "v.mp4"} << "v.mp4" << none
                                << QPoint(-1, -1);
  QTest::newRow("nothing") << QStringList{} << QString() << none << QPoint(-1, -1);
}

void PlayersTest::videoCommandLine() {
  QFETCH(QStringList, arguments);
  QFETCH(QString, file);
  QFETCH(QSize, size);
  QFETCH(QPoint, position);
  const auto line = ParseVideoCommandLine(arguments);
  QCOMPARE(line.file, file);
  QCOMPARE(line.size.value_or(QSize(-1, -1)), size);
  QCOMPARE(line.position.value_or(QPoint(-1, -1)), position);
}

void PlayersTest::positionLine() {
  // 1200 of 3000 ms is 40%; a zero length gives 0%, and a position past the end is capped at 100%.
  QCOMPARE(PositionLine(1200, 3000), QString("Position: 1.2 s of 3.0 s (40%)"));
  QCOMPARE(PositionLine(500, 0), QString("Position: 0.5 s of 0.0 s (0%)"));
  QCOMPARE(PositionLine(4000, 3000), QString("Position: 4.0 s of 3.0 s (100%)"));
}

void PlayersTest::videoPlayerReportsPercent() {
  if (!haveMedia_) QSKIP("sox, ffmpeg or the GStreamer plugins are missing (scripts/setup.sh)");
  QProcess player;
  player.setProcessChannelMode(QProcess::SeparateChannels);
  player.start(Player("player"), {"-aspect", "16:9", "-vo", "direct3d", "-lavdopts", "threads=4",
                                  "-geometry", "845:260", "-x", "326", "-y", "189",
                                  media_.filePath("tiny.avi")});
  QVERIFY(player.waitForStarted());
  QByteArray output;
  // The macro re-evaluates the expression on each retry, so output grows by whatever the player
  // has printed since, until a '%' appears or a minute passes.
  QTRY_VERIFY_WITH_TIMEOUT((output += player.readAllStandardOutput()).contains('%'), 60000);
  QVERIFY(output.contains("Position: "));
  // The video would play on, so the player is killed and waited for before the QProcess goes out
  // of scope.
  player.kill();
  player.waitForFinished();
}

void PlayersTest::videoPlayerRefusesWhatItCannotPlay_data() {
  QTest::addColumn<QByteArray>("content");  // empty: no file at all
  QTest::newRow("garbage") << QByteArray("not a video at all, just text\n");
  QTest::newRow("missing file") << QByteArray();
}

void PlayersTest::videoPlayerRefusesWhatItCannotPlay() {
  QFETCH(QByteArray, content);
  if (!haveMedia_) QSKIP("sox, ffmpeg or the GStreamer plugins are missing (scripts/setup.sh)");
  const QString path = media_.filePath("bad.avi");
  // Clears the file that a previous row wrote, so the missing-file row really has no file.
  QFile::remove(path);
  if (!content.isEmpty()) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
  }
  QProcess player;
  player.start(Player("player"), {path});
  QVERIFY(player.waitForFinished(20000));
  // Exit code 1 with no position report means the player refused before playing anything.
  QCOMPARE(player.exitCode(), 1);
  QVERIFY(!player.readAllStandardOutput().contains('%'));
}

void PlayersTest::soundPlayerPlaysToTheEnd() {
  if (!haveMedia_) QSKIP("sox, ffmpeg or the GStreamer plugins are missing (scripts/setup.sh)");
  QProcess player;
  player.start(Player("player1"), {media_.filePath("tone.wav")});
  QVERIFY(player.waitForFinished(20000));
  QCOMPARE(player.exitCode(), 0);
  // The one-second tone plays through, so its last report reaches (100%).
  QVERIFY(player.readAllStandardOutput().contains("(100%)"));
  QProcess usage;
  // With no file argument the sound player exits with 1.
  usage.start(Player("player1"), {});
  QVERIFY(usage.waitForFinished(20000));
  QCOMPARE(usage.exitCode(), 1);
}

RETRIVO_GUI_TEST_MAIN(PlayersTest)
#include "players_test.moc"
