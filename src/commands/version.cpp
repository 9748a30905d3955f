#include "commands/handlers.h"
#include "console/console.h"
#include "json/value.h"
#include "update/check.h"
#include "update/manifest.h"

namespace vt::commands {

// Reports the version and, without installing anything, whether a newer
// release exists. Never fails: an unreachable release host is not an error.
core::Result<void> runVersion(CommandContext& ctx, const VersionOptions& options, const Args&) {
  const std::string current = core::clientVersion();
  if (ctx.console.jsonMode()) {
    json::Value doc = json::Value::object();
    doc["version"] = current;
    ctx.console.printJSON(doc);
    return {};
  }
  ctx.console.writeOut("Vantora CLI v" + current + "\n\n");
  if (options.noCheck) return {};

  auto manifest = update::GetLatestManifest();
  if (!manifest) return {};
  if (update::isNewerVersion(current, manifest->Version)) {
    ctx.console.writeOut("   Update available: v" + current + " -> v" + manifest->Version + "\n");
    ctx.console.writeOut("   Run 'vt version' to auto-update, or re-run the install script.\n");
    ctx.console.writeOut("   curl -sSL " + ctx.settings.releasesUrl + "/install.sh | bash\n");
  } else {
    ctx.console.writeOut("   You're up to date!\n");
  }
  return {};
}

}  // namespace vt::commands
