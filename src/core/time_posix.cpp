/*
 * Reads the local offset and civil time through localtime_r, giving 0 or a zeroed tm when it
 * fails.
 */
#include "core/time.h"

#include <time.h>

#include "core/time_platform.h"

namespace vt::core {

int detail::localOffset(std::time_t t) {
  struct tm tm {};
  if (localtime_r(&t, &tm) == nullptr) return 0;
  return static_cast<int>(tm.tm_gmtoff);
}

std::tm localCivilTime(std::time_t t) {
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return std::tm{};
  return tm;
}

}  // namespace vt::core
