// The player programs this program started (the preview's video and sound
// players). Shut-down and a new preview end exactly these, by their process
// ids — never a process found by its name, which could be someone else's.
#pragma once

class QProcess;

namespace retrivo::app {

// Keeps `player` (started by us) until it ends or EndAll is called.
void RegisterPlayer(QProcess* player);
// Ends every registered player that still runs: terminate, then kill after
// `graceMs`.
void EndAllPlayers(int graceMs = 1000);
// How many registered players still run.
[[nodiscard]] int RunningPlayers();

}  // namespace retrivo::app
