/*
 * Opens an address in a browser. A set, non-empty $BROWSER is resolved through os::findProgram and
 * run with the address alone; otherwise the platform's default opener runs with its leading
 * arguments before the address. The program is waited for, and a non-zero exit status becomes an
 * error naming it.
 */
#include "commands/browser.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/native_files.h"
#include "os/os.h"

namespace vt::commands {

namespace {

core::Result<os::BrowserCommand> browserCommand() {
  const char* chosen = std::getenv("BROWSER");
  if (chosen == nullptr || *chosen == '\0') return os::defaultBrowserCommand();
  VT_TRY_ASSIGN(auto program, os::findProgram(chosen));
  return os::BrowserCommand{std::move(program), {}};
}

}  // namespace

core::Result<void> openInBrowser(const std::string& url) {
  VT_TRY_ASSIGN(os::BrowserCommand command, browserCommand());
  std::vector<std::string> args = std::move(command.leadingArgs);
  args.push_back(url);
  // What we printed comes before whatever the browser prints.
  std::fflush(stdout);
  VT_TRY_ASSIGN(const int status, os::runAndWait(command.program, args));
  if (status != 0)
    return core::fail(core::native::textOfPath(command.program) + " exited with status " + std::to_string(status));
  return {};
}

}  // namespace vt::commands
