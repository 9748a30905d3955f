#include "core/time.h"

#include <time.h>

#include "core/time_platform.h"

namespace vt::core {

// No tm_gmtoff: the local civil time read back as if it were UTC.
int detail::localOffset(std::time_t t) {
  struct tm tm {};
  if (localtime_s(&tm, &t) != 0) return 0;
  return static_cast<int>(_mkgmtime(&tm) - t);
}

std::tm localCivilTime(std::time_t t) {
  std::tm tm{};
  if (localtime_s(&tm, &t) != 0) return std::tm{};
  return tm;
}

}  // namespace vt::core
