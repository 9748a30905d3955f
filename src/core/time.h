// Times as the platform writes them: RFC 3339 with up to nine fraction digits.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "core/error.h"

namespace vt::core {

// A point in time with the zone offset it was written in (seconds east of UTC).
struct TimePoint {
  std::int64_t unixNanos = 0;
  int offsetSeconds = 0;
  bool zero = true;                      // the zero time 0001-01-01T00:00:00Z
  [[nodiscard]] static TimePoint now();  // local offset
  [[nodiscard]] static TimePoint fromUnixNanos(std::int64_t ns, int offsetSeconds);
  [[nodiscard]] TimePoint plusSeconds(std::int64_t s) const;
  [[nodiscard]] bool before(const TimePoint& other) const;
};

// RFC 3339, fraction with trailing zeros dropped (none when zero), "Z" for UTC.
[[nodiscard]] std::string formatRFC3339(const TimePoint& t);
[[nodiscard]] Result<TimePoint> parseRFC3339(std::string_view text);
// "2006-01-02T15:04:05.000Z07:00" in local time (the log record time).
[[nodiscard]] std::string formatLogTime(std::chrono::system_clock::time_point t);
// The local civil time of `t` (localtime_r), all fields zero if it cannot be had.
[[nodiscard]] std::tm localCivilTime(std::time_t t);
// Whole seconds, UTC, "Z" (the scanner's timestamp).
[[nodiscard]] std::string formatUTCSeconds(std::chrono::system_clock::time_point t);

}  // namespace vt::core
