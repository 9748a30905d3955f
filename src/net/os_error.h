// curl's system error of a transfer (CURLINFO_OS_ERRNO) as text: an errno
// value, or on Windows a Winsock code, read as its errno counterpart.
#pragma once

#include <string>

namespace vt::net::detail {

[[nodiscard]] std::string osErrorText(long code);

}  // namespace vt::net::detail
