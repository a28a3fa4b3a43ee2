// The program's run, from start-up to shut-down.
//
//   1. skin, style and accessibility of our own controls
//   2. single instance: a second copy asks the first to show its window and
//      ends (after "Retrivo is running." when there is no window yet)
//   3. the main window (which builds the engine's backup context: work
//      folder, leftovers of an earlier run removed, backup root listed)
//   4. the event loop until the main window closes
//   5. shut-down: the players this program started are ended; the main
//      window and its backup context go, which deletes the preview files
//      ("tmp.jpg", "tmp.wav", "tmp.avi" in the work folder)
//
// Nothing needs registering on Linux: pictures in rich text are Qt's own
// (QTextDocument image resources). The exit code is always 0.
#pragma once

class QApplication;

namespace retrivo::app {

int RunProgram(QApplication& app);

}  // namespace retrivo::app
