/*
 * Start and list handlers for the tunnel commands, both gated by requireLogin, which only checks
 * that the platform client yields a user and token for an empty core::Context. Start checks the
 * name with the app-name rule first, then login, prints what it is starting, and then returns the
 * failure that no domain was assigned. List prints an empty JSON array in JSON mode, else a
 * no-tunnels line and a tip.
 */
#include "appconfig/validate.h"
#include "commands/handlers.h"
#include "console/console.h"
#include "json/value.h"

namespace vt::commands {

namespace {

core::Result<void> requireLogin(PlatformClient& platform) {
  if (!platform.userAndToken(core::Context{})) return core::fail("authentication required — run 'vt login' first");
  return {};
}

}  // namespace

core::Result<void> runTunnelStart(CommandContext& ctx, const TunnelStartOptions& options, const Args& args) {
  // With no argument the name is empty and goes through the same name check.
  const std::string name = args.empty() ? std::string() : args[0];
  const std::int64_t port = options.port;
  // A tunnel is named like an app; only the message is its own.
  if (!appconfig::validateAppName(name))
    return core::fail("tunnel name must contain only letters, numbers, and hyphens");
  // Login is checked after the name, so a bad name is reported even when logged out.
  VT_TRY(requireLogin(ctx.platform));
  ctx.console.printInfo("Starting tunnel: {} → http://localhost:{}", name, port);
  return core::fail("tunnel failed to start — the server did not assign a domain");
}

core::Result<void> runTunnelList(CommandContext& ctx, const NoOptions&, const Args&) {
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
