// build/bin/retrivo: the desktop program.
#include <QApplication>

#include "app/startup/program.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  return retrivo::app::RunProgram(app);
}
