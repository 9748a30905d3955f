// vt logs: which app (a name or UUID, else the current directory's
// .vt.json), the access token, then the stream (logs_stream.cpp).
#include <filesystem>
#include <string>

#include "appconfig/local_config.h"
#include "auth/auth.h"
#include "commands/handlers.h"
#include "commands/logs_stream.h"
#include "console/console.h"
#include "core/context.h"
#include "core/uuid.h"
#include "resources/resolve.h"
#include "resources/session.h"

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
core::Result<AppRef> appFromName(const std::string& nameOrId) {
  core::Context ctx;
  // The session owns the manager; destroying it at return closes it.
  VT_TRY_ASSIGN(auto session, resources::GetResourceManager(ctx));
  const auto& cache = *session.manager;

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

core::Result<std::string> accessToken() {
  VT_TRY_ASSIGN(auto who, auth::GetUserAndToken(core::Context{}));
  return who.accessToken;
}

}  // namespace

core::Result<void> runLogs(cli::Command& cmd, const Args& args) {
  LogsRequest request;
  request.follow = cmd.getBool("no-follow") ? false : cmd.getBool("follow");
  request.previous = cmd.getBool("previous");
  request.tailLines = cmd.getInt("tail");

  AppRef app;
  if (!args.empty()) {
    VT_TRY_ASSIGN(app, appFromName(args[0]));
  } else {
    VT_TRY_ASSIGN(app, appFromLocalConfig());
  }
  request.appId = app.appId;
  request.projectId = app.projectId;

  auto token = accessToken();
  if (!token) return core::fail("authentication required — run 'vt login' first");
  request.token = *token;

  if (!console::jsonMode()) {
    console::printInfo("Streaming logs for app " + request.appId.substr(0, 8) + "...");
    if (request.follow) console::printInfo("(Press Ctrl+C to stop)");
    std::string rule;
    for (int i = 0; i < 60; ++i) rule += "─";
    console::writeOut(rule + "\n");
  }
  return streamLogs(request);
}

}  // namespace vt::commands
