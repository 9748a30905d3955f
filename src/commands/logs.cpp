#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "commands/handlers.h"
#include "commands/logs_stream.h"
#include "console/console.h"
#include "console/terminal_text.h"
#include "core/context.h"
#include "core/json.h"
#include "core/line_splitter.h"
#include "core/settings.h"
#include "net/http.h"
#include "os/os.h"

namespace vt::commands {
namespace {

void writeStdout(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

// Ctrl+C or a termination signal ends a log stream, and with it the process.
void installInterruptTask(const Context& ctx) {
  os::onInterrupt([ctx](int) {
    if (!console::jsonMode()) console::writeErr("\nStopped.\n");
    ctx.cancel();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    lockCredentials();
    std::fflush(stdout);
    std::fflush(stderr);
    // The main thread may still be inside the transfer: leave without
    // running static destructors underneath it.
    std::_Exit(0);
  });
}

}  // namespace

Result<void> streamLogs(const LogsRequest& request) {
  json::Value body = json::Value::object();
  body["projectId"] = request.projectId;
  body["appId"] = request.appId;
  body["follow"] = request.follow;
  body["previous"] = request.previous;
  body["tailLines"] = request.tailLines;

  Context ctx;
  installInterruptTask(ctx);

  net::Request req;
  req.method = "POST";
  req.url = serviceSettings().logsUrl;
  req.headers = {{"Authorization", "Bearer " + request.token},
                 {"Content-Type", "application/json"},
                 {"Accept", "application/json"}};
  req.body = json::encode(body);
  req.context = &ctx;
  // Only a 200 answer is the stream; any other is quoted, and a bounded part of it is enough.
  req.bodyLimit = [](long s) { return s == 200 ? std::size_t{0} : net::kErrorBodyLimit; };

  long status = 0;
  bool bodyStarted = false;
  std::string errorBody;
  LineSplitter lines;
  // On a terminal the lines may colour it but not drive it; anywhere else
  // they are copied byte for byte.
  std::optional<console::TerminalLogFilter> forTerminal;
  if (console::stdoutIsTerminal()) forTerminal.emplace();
  auto writeLog = [&](std::string_view text, bool lineEnds) {
    if (forTerminal) {
      writeStdout(forTerminal->filter(text, lineEnds));
    } else {
      writeStdout(text);
    }
  };
  // Pieces of an over-long line are written as they come; empty lines are dropped.
  auto printLine = [&](std::string_view text, bool complete) {
    writeLog(text, complete);
    if (complete && (!text.empty() || lines.midLine())) writeStdout("\n");
  };
  req.onResponseStatus = [&](long s) { status = s; };
  req.onBodyChunk = [&](std::string_view chunk) -> Result<void> {
    bodyStarted = true;
    if (status != 200) {
      errorBody.append(chunk);
      return {};
    }
    lines.feed(chunk, printLine);
    std::fflush(stdout);
    return {};
  };

  auto resp = net::perform(req);
  if (!resp) {
    if (ctx.cancelled()) return {};
    if (bodyStarted) return std::unexpected(Error::wrap("error reading logs", resp.error()));
    return std::unexpected(Error::wrap("failed to connect", resp.error()));
  }
  if (resp->status != 200) {
    return fail("logs request failed (HTTP " + std::to_string(resp->status) + "): " + errorBody + resp->body);
  }
  // A last line without a line feed is still a log line: print it rather
  // than lose it.
  if (!lines.pending().empty() || lines.midLine()) {
    writeLog(lines.pending(), true);
    writeStdout("\n");
  }
  lines.clear();
  std::fflush(stdout);

  if (request.follow) {
    // The stream has ended but the user asked to follow: keep waiting, as a
    // re-read would, until Ctrl+C ends the process.
    while (ctx.waitFor(std::chrono::milliseconds(100))) {
    }
  }
  return {};
}

}  // namespace vt::commands

// ---- vt logs -----------------------------------------------------------------

#include <filesystem>

#include "appconfig/local_config.h"
#include "auth/auth.h"
#include "commands/resolve.h"
#include "resources/session.h"
#include "core/files.h"
#include "core/uuid.h"

namespace vt::commands {
namespace {

struct AppRef {
  std::string appId;
  std::string projectId;
};

// Without a name the app comes from the .vt.json of the current directory,
// decoded as it is (no legacy rewriting).
Result<AppRef> appFromLocalConfig() {
  std::error_code ec;
  auto dir = std::filesystem::absolute(".", ec);
  auto text = readFile(dir / std::string(appconfig::kConfigFileName));
  if (!text) return fail("no .vt.json found — run 'vt deploy' first, or specify an app name: vt logs my-app");
  auto config = appconfig::decodeLocalConfig(*text);
  if (!config || config->appId.isNil()) return fail("invalid config — run 'vt deploy' first");
  return AppRef{config->appId.toString(), config->projectId.toString()};
}

// A name or UUID on the command line is looked up in the resource mirror.
Result<AppRef> appFromName(const std::string& nameOrId) {
  Context ctx;
  // The session owns the manager; destroying it at return closes it.
  VT_TRY_ASSIGN(auto session, resources::GetResourceManager(ctx));
  const auto& cache = *session.manager;

  Uuid appId;
  if (auto parsed = Uuid::parse(nameOrId)) {
    auto app = cache.AppByID(*parsed);
    if (!app) return std::unexpected(Error::wrap("app not found", app.error()));
    return AppRef{app->Base.ID.toString(), app->Values.ProjectID.toString()};
  }
  VT_TRY_ASSIGN(appId, resolveAppByName(cache, nameOrId));
  VT_TRY_ASSIGN(auto app, cache.AppByID(appId));
  return AppRef{app.Base.ID.toString(), app.Values.ProjectID.toString()};
}

Result<std::string> accessToken() {
  VT_TRY_ASSIGN(auto who, auth::GetUserAndToken(Context{}));
  return who.accessToken;
}

}  // namespace

Result<void> runLogs(cli::Command& cmd, const Args& args) {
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
  if (!token) return fail("authentication required — run 'vt login' first");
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
