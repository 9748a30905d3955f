#include <string>
#include <vector>

#include "commands/execute.h"
#include "core/process.h"
#include "os/os.h"

int main(int argc, char** argv) {
  // Before any thread exists, so that every thread inherits the block and
  // only the interrupt watcher ever takes SIGINT and SIGTERM.
  vt::os::blockInterrupts();
  vt::os::ignoreFileSizeSignal();
  vt::os::prepareConsole();
  std::vector<std::string> args = vt::os::utf8Arguments(argc, argv);
  std::vector<char*> utf8Argv;
  for (auto& a : args) utf8Argv.push_back(a.data());
  utf8Argv.push_back(nullptr);
  const int utf8Argc = static_cast<int>(args.size());
  // Kept for a restart into a freshly installed executable.
  vt::core::setProcessArgs(utf8Argc, utf8Argv.data());
  return vt::commands::Execute(utf8Argc, utf8Argv.data());
}
