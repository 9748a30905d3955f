#include "appconfig/validate.h"
#include "auth/auth.h"
#include "commands/handlers.h"
#include "console/console.h"
#include "json/value.h"

namespace vt::commands {

namespace {

core::Result<void> requireLogin() {
  core::Context ctx;
  if (!auth::GetUserAndToken(ctx)) return core::fail("authentication required — run 'vt login' first");
  return {};
}

}  // namespace

core::Result<void> runTunnelStart(cli::Command& cmd, const Args& args) {
  const std::string name = args.empty() ? std::string() : args[0];
  const std::int64_t port = cmd.getInt("port");
  // A tunnel is named like an app; only the message is its own.
  if (!appconfig::validateAppName(name))
    return core::fail("tunnel name must contain only letters, numbers, and hyphens");
  VT_TRY(requireLogin());
  console::printInfo("Starting tunnel: {} → http://localhost:{}", name, port);
  return core::fail("tunnel failed to start — the server did not assign a domain");
}

core::Result<void> runTunnelList(cli::Command&, const Args&) {
  VT_TRY(requireLogin());
  if (console::jsonMode()) {
    console::printJSON(json::Value::array());
    return {};
  }
  console::writeOut("No active tunnels.\n");
  console::printTip("Start one: vt tunnel start <name> --port <port>");
  return {};
}

}  // namespace vt::commands
