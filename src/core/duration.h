// Durations as users write them on the command line and read them in
// messages: the Go forms "90s", "10m", "1h30m", "1.5h", "300ms".
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "core/error.h"

namespace vt::core {

// A signed sequence of decimal numbers, each with an optional fraction and a
// unit ("ns", "us", "µs", "μs", "ms", "s", "m", "h"); "0" alone is zero.
// Errors, with the text quoted as Go's time package quotes it:
//   time: invalid duration "<text>"
//   time: missing unit in duration "<text>"
//   time: unknown unit "<unit>" in duration "<text>"
[[nodiscard]] Result<std::chrono::nanoseconds> parseGoDuration(std::string_view text);

// The Go form of a duration: "15m0s", "1m30s", "1h30m0s", "1.5s", "300ms",
// "0s".
[[nodiscard]] std::string formatGoDuration(std::chrono::nanoseconds d);

}  // namespace vt::core
