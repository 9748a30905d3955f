#include "core/random.h"

#if defined(_WIN32)
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>
#else
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <random>

namespace vt {

namespace {

#if defined(_WIN32)

// The system's preferred generator; ULONG-sized requests.
bool fromSystem(unsigned char* p, std::size_t n) {
  while (n > 0) {
    const ULONG chunk = n > 0x40000000 ? 0x40000000 : static_cast<ULONG>(n);
    if (BCryptGenRandom(nullptr, p, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) return false;
    p += chunk;
    n -= chunk;
  }
  return true;
}

#else

bool fromGetrandom(unsigned char* p, std::size_t n) {
  while (n > 0) {
    ssize_t got = ::getrandom(p, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

bool fromUrandom(unsigned char* p, std::size_t n) {
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  while (n > 0) {
    ssize_t got = ::read(fd, p, n);
    if (got <= 0) {
      if (got < 0 && errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    p += got;
    n -= static_cast<std::size_t>(got);
  }
  ::close(fd);
  return true;
}

bool fromSystem(unsigned char* p, std::size_t n) { return fromGetrandom(p, n) || fromUrandom(p, n); }

#endif

}  // namespace

void fillRandom(void* buf, std::size_t n) {
  auto* p = static_cast<unsigned char*>(buf);
  if (fromSystem(p, n)) return;
  std::random_device rd;
  for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(rd());
}

std::uint32_t randomU32() {
  std::uint32_t v = 0;
  fillRandom(&v, sizeof v);
  return v;
}

}  // namespace vt
