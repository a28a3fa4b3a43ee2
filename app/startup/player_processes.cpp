/*
 * Keeps a process-wide list of guarded pointers to started player processes. Entries whose process
 * is deleted or no longer running are pruned before each addition and count, and the still running
 * ones are ended on request.
 */
#include "app/startup/player_processes.h"

#include <QList>
#include <QPointer>
#include <QProcess>

namespace retrivo::app {
namespace {

QList<QPointer<QProcess>>& Players() {
  static QList<QPointer<QProcess>> players;
  return players;
}

void ForgetEnded() {
  Players().removeIf([](const QPointer<QProcess>& player) {
    return player.isNull() || player->state() == QProcess::NotRunning;
  });
}

}  // namespace

void RegisterPlayer(QProcess* player) {
  if (player == nullptr) return;
  ForgetEnded();
  Players().append(player);
}

void EndAllPlayers(int graceMs) {
  for (const QPointer<QProcess>& player : Players()) {
    if (player.isNull() || player->state() == QProcess::NotRunning) continue;
    player->terminate();
    // A player that ignores terminate within graceMs is killed, so one player can delay this loop
    // by up to twice graceMs.
    if (!player->waitForFinished(graceMs)) {
      player->kill();
      player->waitForFinished(graceMs);
    }
  }
  Players().clear();
}

int RunningPlayers() {
  ForgetEnded();
  return static_cast<int>(Players().size());
}

}  // namespace retrivo::app
