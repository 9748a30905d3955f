#include "commands/execute.h"
#include "core/process.h"
#include "os/os.h"

int main(int argc, char** argv) {
  // Before any thread exists, so that every thread inherits the block and
  // only the interrupt watcher ever takes SIGINT and SIGTERM.
  vt::os::blockInterrupts();
  vt::os::ignoreFileSizeSignal();
  // Kept for a restart into a freshly installed executable.
  vt::setProcessArgs(argc, argv);
  return vt::commands::Execute(argc, argv);
}
