#include "commands/execute.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cli/command.h"
#include "commands/handlers.h"
#include "commands/tree.h"
#include "console/console.h"
#include "core/log.h"

namespace vt::commands {

namespace {

// Runs before every command's action, after its flags and arguments passed.
Result<void> preRunHook(cli::Command& cmd) {
  log::InitializeLogger(cmd.getBool("debug"));
  if (!cmd.getBool("no-auto-update")) {
    if (auto updated = checkForUpdate(); !updated)
      log::logger().warn("Auto-update failed", {{"error", updated.error().text()}});
  }
  if (auto auth = initializeAuth(); !auth) {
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
  std::unique_ptr<cli::Command> root = buildCommandTree();
  root->persistentPreRun = preRunHook;
  root->flagErrorFunc = flagError;

  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (auto run = cli::execute(*root, args); !run) {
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
