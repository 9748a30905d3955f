/*
 * Decides from the environment whether to skip the automatic update, and runs the update check;
 * when the restarted executable finishes, its callback starts the orderly end and then locks the
 * credentials. Case and surrounding spaces in the variables are ignored.
 */
#include <cstdlib>
#include <string_view>

#include "commands/handlers.h"
#include "core/utf8.h"
#include "os/os.h"
#include "update/check.h"

namespace vt::commands {

namespace {

std::string_view env(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string_view() : std::string_view(v);
}

}  // namespace

bool autoUpdateOffByEnvironment() {
  const std::string optOut = toLower(trimSpace(env("VT_NO_AUTO_UPDATE")));
  // Example: "  FALSE " trims and lowers to "false" and does not opt out, while "yes" or "2" does.
  if (!optOut.empty() && optOut != "0" && optOut != "false") return true;
  const std::string ci = toLower(trimSpace(env("CI")));
  return ci == "true" || ci == "1";
}

Result<void> checkForUpdate() {
  // After the restarted executable has finished, this process ends on its own.
  return update::checkAndUpdateIfNeeded([] {
    os::beginOrderlyEnd();
    lockCredentials();
  });
}

}  // namespace vt::commands
