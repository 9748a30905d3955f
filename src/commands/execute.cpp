#include "commands/execute.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cli/command.h"
#include "commands/handlers.h"
#include "commands/tree.h"
#include "console/console.h"
#include "core/interrupt_cleanup.h"
#include "core/log.h"
#include "os/os.h"

namespace vt::commands {

namespace {

// Output already printed should reach its reader; a stream the interrupted
// thread holds (a write blocked on a full pipe) is left as it is.
void flushIfFree(std::FILE* stream) {
  if (ftrylockfile(stream) != 0) return;
  std::fflush(stream);
  funlockfile(stream);
}

// Ctrl+C or a termination request during any command (the log stream has
// its own ending). Runs on the interrupt watcher while the command's thread
// is still going, so it ends the process itself: the credential file is
// protected again and the temporary files are gone first. The process then
// dies by the signal, not by exit(128+signal): the parent sees an interrupt
// (a shell running a script stops it, as it would for any interrupted
// program) and a shell's $? still reads 130 or 143.
void endInterrupted(int signal) {
  lockCredentials();
  removeInterruptedFiles();
  flushIfFree(stdout);
  flushIfFree(stderr);
  os::exitBySignal(signal);
}

// Runs before every command's action, after its flags and arguments passed.
Result<void> preRunHook(cli::Command& cmd) {
  log::InitializeLogger(cmd.getBool("debug"));
  // A dry run promises no network at all.
  const bool skipUpdate = cmd.getBool("no-auto-update") || autoUpdateOffByEnvironment() || cmd.getBool("dry-run");
  if (!skipUpdate) {
    if (auto updated = checkForUpdate(); !updated)
      log::logger().warn("Auto-update failed", {{"error", updated.error().text()}});
  }
  if (auto auth = initializeAuth(); !auth) {
    os::beginOrderlyEnd();
    console::printError(auth.error());
    lockCredentials();
    std::exit(1);
  }
  return {};
}

// A value starting with "-" reads as a flag; say how to pass it.
Error flagError(cli::Command&, const Error& error) {
  const std::string& text = error.text();
  if (text.find("unknown shorthand flag") == std::string::npos &&
      text.find("flag needs an argument") == std::string::npos)
    return error;
  return Error(fmt::format(
      "{}\n\nTip: if a value starts with '-', put '--' before it (e.g. 'vt config set port -- -1')", text));
}

}  // namespace

int Execute(int argc, char** argv) {
  unlockCredentials();
  // From here on the file is plain: an interrupt must protect it again.
  os::onInterrupt(endInterrupted);
  std::unique_ptr<cli::Command> root = buildCommandTree();
  root->persistentPreRun = preRunHook;
  root->flagErrorFunc = flagError;

  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto run = cli::execute(*root, args);
  // An interrupt arriving now no longer stops anything: the end below
  // protects the file in its stead.
  os::beginOrderlyEnd();
  if (!run) {
    // Flag parsing may have failed before --json took effect.
    if (!console::jsonMode() && std::find(args.begin(), args.end(), "--json") != args.end())
      console::setJSONMode(true);
    console::printError(run.error());
    lockCredentials();
    return 1;
  }
  lockCredentials();
  return 0;
}

}  // namespace vt::commands
