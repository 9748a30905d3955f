#include "commands/logs_stream.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "console/console.h"
#include "console/terminal_text.h"
#include "core/context.h"
#include "core/line_splitter.h"
#include "core/quoted_text.h"
#include "json/encode.h"
#include "net/http.h"
#include "os/os.h"

namespace vt::commands {
namespace {

// Ctrl+C or a termination signal ends a log stream, and with it the process.
// A closed terminal or a reader of the lines gone ends it too, but as such
// an end ends any program: at once, by the signal, with nothing to say to
// whoever is no longer there.
void installInterruptTask(const core::Context& ctx) {
  os::onInterrupt([ctx](int signal) {
    if (signal == os::kSignalHangup || signal == os::kSignalBrokenPipe) return;
    if (!console::jsonMode()) console::writeErr("\nStopped.\n");
    ctx.cancel();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::fflush(stdout);
    std::fflush(stderr);
    // The main thread may still be inside the transfer: leave without
    // running static destructors underneath it.
    std::_Exit(0);
  });
}

}  // namespace

core::Result<void> streamLogs(const LogsRequest& request) {
  json::Value body = json::Value::object();
  body["projectId"] = request.projectId;
  body["appId"] = request.appId;
  body["follow"] = request.follow;
  body["previous"] = request.previous;
  body["tailLines"] = request.tailLines;

  core::Context ctx;
  installInterruptTask(ctx);
  // Following an app that prints nothing, vt would learn only at its next
  // line that `| head -n1` has gone.
  if (request.follow) os::watchOutputReader();

  net::Request req;
  req.method = "POST";
  req.url = request.url;
  req.headers = {{"Authorization", "Bearer " + request.token},
                 {"Content-Type", "application/json"},
                 {"Accept", "application/json"}};
  req.body = json::encode(body);
  req.context = &ctx;
  // Only a 200 answer is the stream; any other is quoted, and a bounded part of it is enough.
  req.bodyLimit = [](long s) { return s == 200 ? net::BodyLimit{net::kNoBodyLimit, true} : net::defaultBodyLimit(s); };

  long status = 0;
  bool bodyStarted = false;
  std::string errorBody;
  core::LineSplitter lines;
  // On a terminal the lines may colour it but not drive it.
  console::LogOutput out;
  // Pieces of an over-long line are written as they come; empty lines are dropped.
  auto printLine = [&](std::string_view text, bool complete) {
    out.write(text, complete);
    if (complete && (!text.empty() || lines.midLine())) out.endLine();
  };
  req.onResponseStatus = [&](long s) { status = s; };
  req.onBodyChunk = [&](std::string_view chunk) -> core::Result<void> {
    bodyStarted = true;
    if (status != 200) {
      errorBody.append(chunk);
      return {};
    }
    lines.feed(chunk, printLine);
    console::flushOut();
    return {};
  };

  auto resp = net::perform(req);
  if (!resp) {
    if (ctx.cancelled()) return {};
    if (bodyStarted) return std::unexpected(core::Error::wrap("error reading logs", resp.error()));
    return std::unexpected(core::Error::wrap("failed to connect", resp.error()));
  }
  if (resp->status != 200) {
    return core::fail("logs request failed (HTTP " + std::to_string(resp->status) +
                      "): " + core::quotedText(errorBody + resp->body));
  }
  // A last line without a line feed is still a log line: print it rather
  // than lose it.
  if (!lines.pending().empty() || lines.midLine()) {
    out.write(lines.pending(), true);
    out.endLine();
  }
  lines.clear();
  console::flushOut();

  if (request.follow) {
    // The stream has ended but the user asked to follow: keep waiting, as a
    // re-read would, until Ctrl+C ends the process.
    while (ctx.waitFor(std::chrono::milliseconds(100))) {
    }
  }
  return {};
}

}  // namespace vt::commands
