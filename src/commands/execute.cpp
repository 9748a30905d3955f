#include "commands/execute.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "auth/auth.h"
#include "cli/command.h"
#include "cli/options.h"
#include "commands/standard_context.h"
#include "commands/tree.h"
#include "console/console.h"
#include "core/log.h"
#include "core/utf8.h"
#include "os/os.h"
#include "update/check.h"
#include "update/install.h"

namespace vt::commands {

namespace {

std::string_view env(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string_view() : std::string_view(v);
}

// VT_NO_AUTO_UPDATE set (not "0"/"false"), or CI "true"/"1": scripts and CI
// jobs opt out of the automatic update as --no-auto-update does.
bool autoUpdateOffByEnvironment() {
  const std::string optOut = core::toLower(core::trimSpace(env("VT_NO_AUTO_UPDATE")));
  if (!optOut.empty() && optOut != "0" && optOut != "false") return true;
  const std::string ci = core::toLower(core::trimSpace(env("CI")));
  return ci == "true" || ci == "1";
}

core::Result<void> checkForUpdate() {
  // After the restarted executable has finished, this process ends on its own.
  return update::checkAndUpdateIfNeeded([] { os::beginOrderlyEnd(); });
}

// Ctrl+C, a termination request, a closed terminal or a closed output pipe
// during any command (the log stream has its own ending for the first two).
// Runs while the command's thread is still going, so it ends the process
// itself, once the temporary files are gone. The process then dies by the
// signal, not by exit(128+signal): the parent sees an interrupt (a shell
// running a script stops it, as it would for any interrupted program) and a
// shell's $? still reads 130, 143, 129 or 141.
void endInterrupted(TemporaryFiles& files, int signal) {
  files.removeAll();
  os::flushIfFree(stdout);
  os::flushIfFree(stderr);
  os::exitBySignal(signal);
}

// The root's flags that every command inherits and the hook reads.
struct RootOptions {
  bool debug = false;
  bool noAutoUpdate = false;
};

cli::OptionBindings<RootOptions> rootOptions(cli::Command& root) {
  cli::OptionBindings<RootOptions> b(root);
  b.bind("debug", &RootOptions::debug).bind("no-auto-update", &RootOptions::noAutoUpdate);
  return b;
}

// Runs before every command's action, after its flags and arguments passed.
// Its failure is the command's: Execute reports it and ends.
core::Result<void> preRunHook(CommandContext& ctx, const RootOptions& options, cli::Command& cmd) {
  // Before the command starts any thread or temporary file.
  os::onInterrupt([&files = ctx.temporaryFiles](int signal) { endInterrupted(files, signal); });
  core::log::InitializeLogger(options.debug);
  update::removeReplacedExecutable();
  const bool offline = cmd.offline && cmd.offline(cmd);
  const bool skipUpdate = options.noAutoUpdate || autoUpdateOffByEnvironment() || offline;
  if (!skipUpdate) {
    if (auto updated = checkForUpdate(); !updated)
      core::log::logger().warn("Auto-update failed", {{"error", updated.error().text()}});
  }
  return auth::InitializeAuth();
}

// A value starting with "-" reads as a flag; say how to pass it.
core::Error flagError(cli::Command&, const core::Error& error) {
  const std::string& text = error.text();
  if (text.find("unknown shorthand flag") == std::string::npos &&
      text.find("flag needs an argument") == std::string::npos)
    return error;
  return core::Error(
      fmt::format("{}\n\nTip: if a value starts with '-', put '--' before it (e.g. 'vt config set port -- -1')", text));
}

}  // namespace

int Execute(int argc, char** argv) {
  // Nothing needs cleaning up until a command runs (the hook then watches
  // for interrupts): help or --version end as any program would, and touch
  // neither the credential file nor a thread.
  os::leaveInterruptsDefault();
  // Lives on past the return: the interrupt handler refers to its parts.
  static StandardContext standard;
  CommandContext& ctx = standard.context;
  std::unique_ptr<cli::Command> root = buildCommandTree(ctx);
  bool hookFailed = false;
  root->persistentPreRun = [&hookFailed, options = rootOptions(*root)](cli::Command& cmd) {
    auto ready = preRunHook(standard.context, options.read(cmd), cmd);
    hookFailed = !ready;
    return ready;
  };
  root->flagErrorFunc = flagError;

  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto run = cli::execute(*root, args);
  // An interrupt arriving now no longer stops anything: the command is done.
  os::beginOrderlyEnd();
  if (!run) {
    // Flag parsing may have failed before --json took effect. (The hook
    // runs on parsed flags: its error keeps the mode as it stands.)
    if (!hookFailed && !ctx.console.jsonMode() && std::find(args.begin(), args.end(), "--json") != args.end())
      ctx.console.setJSONMode(true);
    ctx.console.printError(run.error());
    return 1;
  }
  return 0;
}

}  // namespace vt::commands
