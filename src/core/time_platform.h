// The local clock's offset from UTC, read as each system offers it (the
// rest of core/time is the same everywhere).
#pragma once

#include <ctime>

namespace vt::core::detail {

// Seconds east of UTC of local time at `t`; 0 when the system cannot tell.
[[nodiscard]] int localOffset(std::time_t t);

}  // namespace vt::core::detail
