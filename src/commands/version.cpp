#include "commands/handlers.h"
#include "console/console.h"
#include "core/settings.h"
#include "json/value.h"
#include "update/check.h"
#include "update/manifest.h"

namespace vt::commands {

// Reports the version and, without installing anything, whether a newer
// release exists. Never fails: an unreachable release host is not an error.
core::Result<void> runVersion(cli::Command& cmd, const Args&) {
  const std::string current = core::clientVersion();
  if (console::jsonMode()) {
    json::Value doc = json::Value::object();
    doc["version"] = current;
    console::printJSON(doc);
    return {};
  }
  console::writeOut("Vantora CLI v" + current + "\n\n");
  if (cmd.getBool("no-check")) return {};

  auto manifest = update::GetLatestManifest();
  if (!manifest) return {};
  if (update::isNewerVersion(current, manifest->Version)) {
    console::writeOut("   Update available: v" + current + " -> v" + manifest->Version + "\n");
    console::writeOut("   Run 'vt version' to auto-update, or re-run the install script.\n");
    console::writeOut("   curl -sSL " + core::serviceSettings().releasesUrl + "/install.sh | bash\n");
  } else {
    console::writeOut("   You're up to date!\n");
  }
  return {};
}

}  // namespace vt::commands
