// Streaming an app's log lines from the log service to standard output.
#pragma once

#include <cstdint>
#include <string>

#include "core/error.h"

namespace vt::commands {

struct LogsRequest {
  std::string url;        // the log service
  std::string appId;      // canonical UUID text
  std::string projectId;  // canonical UUID text
  std::string token;      // bearer access token
  bool follow = true;
  bool previous = false;
  std::int64_t tailLines = 100;
};

// POST the request and copy the answer to standard output line by line:
// byte for byte when standard output is not a terminal; on a terminal with
// colour (SGR) sequences kept and every other control character shown
// escaped (console::TerminalLogFilter), so a log line cannot drive it.
// Registers the interrupt task: Ctrl+C prints "Stopped." and ends the
// process with status 0; a closed terminal or output ends it by its signal.
[[nodiscard]] core::Result<void> streamLogs(const LogsRequest& request);

}  // namespace vt::commands
