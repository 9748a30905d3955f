// vt logs: which app (a name or UUID, else the current directory's
// .vt.json), the access token, then the stream (logs_stream.cpp).
#include <filesystem>
#include <string>

#include "appconfig/local_config.h"
#include "commands/handlers.h"
#include "commands/logs_stream.h"
#include "console/console.h"
#include "core/context.h"
#include "core/uuid.h"
#include "resources/resolve.h"

namespace vt::commands {
namespace {

struct AppRef {
  std::string appId;
  std::string projectId;
};

// Without a name the app comes from the .vt.json of the current directory,
// decoded as it is (no legacy rewriting).
core::Result<AppRef> appFromLocalConfig() {
  std::error_code ec;
  auto dir = std::filesystem::absolute(".", ec);
  auto text = appconfig::readConfigText(appconfig::configPath(dir));
  if (!text) return core::fail("no .vt.json found — run 'vt deploy' first, or specify an app name: vt logs my-app");
  auto config = appconfig::decodeLocalConfig(*text);
  if (!config || config->appId.isNil()) return core::fail("invalid config — run 'vt deploy' first");
  return AppRef{config->appId.toString(), config->projectId.toString()};
}

// A name or UUID on the command line is looked up in the resource mirror.
core::Result<AppRef> appFromName(PlatformClient& platform, const std::string& nameOrId) {
  // The mirror owns the manager; dropping it at return closes it.
  VT_TRY_ASSIGN(const auto mirror, platform.resourceMirror(core::Context{}));
  const auto& cache = *mirror;

  core::Uuid appId;
  if (auto parsed = core::Uuid::parse(nameOrId)) {
    auto app = cache.AppByID(*parsed);
    if (!app) return std::unexpected(core::Error::wrap("app not found", app.error()));
    return AppRef{app->Base.ID.toString(), app->Values.ProjectID.toString()};
  }
  VT_TRY_ASSIGN(appId, resources::resolveAppByName(cache, nameOrId));
  VT_TRY_ASSIGN(auto app, cache.AppByID(appId));
  return AppRef{app.Base.ID.toString(), app.Values.ProjectID.toString()};
}

core::Result<std::string> accessToken(PlatformClient& platform) {
  VT_TRY_ASSIGN(auto who, platform.userAndToken(core::Context{}));
  return who.accessToken;
}

}  // namespace

core::Result<void> runLogs(CommandContext& ctx, const LogsOptions& options, const Args& args) {
  LogsRequest request;
  request.url = ctx.settings.logsUrl;
  request.follow = options.noFollow ? false : options.follow;
  request.previous = options.previous;
  request.tailLines = options.tail;

  AppRef app;
  if (!args.empty()) {
    VT_TRY_ASSIGN(app, appFromName(ctx.platform, args[0]));
  } else {
    VT_TRY_ASSIGN(app, appFromLocalConfig());
  }
  request.appId = app.appId;
  request.projectId = app.projectId;

  auto token = accessToken(ctx.platform);
  if (!token) return core::fail("authentication required — run 'vt login' first");
  request.token = *token;

  if (!ctx.console.jsonMode()) {
    ctx.console.printInfo("Streaming logs for app " + request.appId.substr(0, 8) + "...");
    if (request.follow) ctx.console.printInfo("(Press Ctrl+C to stop)");
    std::string rule;
    for (int i = 0; i < 60; ++i) rule += "─";
    ctx.console.writeOut(rule + "\n");
  }
  return streamLogs(request);
}

}  // namespace vt::commands
