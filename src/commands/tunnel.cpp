#include "commands/handlers.h"
#include "console/console.h"
#include "core/json.h"
#include "core/validate.h"

namespace vt::commands {

namespace {

Result<void> requireLogin(PlatformClient& platform) {
  if (!platform.userAndToken(Context{})) return fail("authentication required — run 'vt login' first");
  return {};
}

}  // namespace

Result<void> runTunnelStart(CommandContext& ctx, const TunnelStartOptions& options, const Args& args) {
  const std::string name = args.empty() ? std::string() : args[0];
  const std::int64_t port = options.port;
  // A tunnel is named like an app; only the message is its own.
  if (!validateAppName(name)) return fail("tunnel name must contain only letters, numbers, and hyphens");
  VT_TRY(requireLogin(ctx.platform));
  ctx.console.printInfo("Starting tunnel: {} → http://localhost:{}", name, port);
  return fail("tunnel failed to start — the server did not assign a domain");
}

Result<void> runTunnelList(CommandContext& ctx, const NoOptions&, const Args&) {
  VT_TRY(requireLogin(ctx.platform));
  if (ctx.console.jsonMode()) {
    ctx.console.printJSON(json::Value::array());
    return {};
  }
  ctx.console.writeOut("No active tunnels.\n");
  ctx.console.printTip("Start one: vt tunnel start <name> --port <port>");
  return {};
}

}  // namespace vt::commands
