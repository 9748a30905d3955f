#include "commands/execute.h"
#include "core/process.h"

int main(int argc, char** argv) {
  // Kept for a restart into a freshly installed executable.
  vt::setProcessArgs(argc, argv);
  return vt::commands::Execute(argc, argv);
}
