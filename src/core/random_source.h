// The system's cryptographic random source, as each system offers it.
#pragma once

#include <cstddef>

namespace vt::core::detail {

// Fill `p` with `n` bytes from the system; false when it cannot.
[[nodiscard]] bool systemRandom(unsigned char* p, std::size_t n);

}  // namespace vt::core::detail
