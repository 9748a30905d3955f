#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include "core/random_source.h"

namespace vt::core {

// The system's preferred generator; ULONG-sized requests.
bool detail::systemRandom(unsigned char* p, std::size_t n) {
  while (n > 0) {
    const ULONG chunk = n > 0x40000000 ? 0x40000000 : static_cast<ULONG>(n);
    if (BCryptGenRandom(nullptr, p, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) return false;
    p += chunk;
    n -= chunk;
  }
  return true;
}

}  // namespace vt::core
