/*
 * Supplies the system random source on POSIX: getrandom first, then reads of /dev/urandom when
 * getrandom reports an error other than an interruption.
 */
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

#include "core/random_source.h"

namespace vt::core {

namespace {

bool fromGetrandom(unsigned char* p, std::size_t n) {
  while (n > 0) {
    ssize_t got = ::getrandom(p, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A call can return fewer bytes than asked, so the loop moves on by what it got until nothing
    // is left.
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
    // Zero bytes read means end of file and counts as failure; the descriptor is closed on every
    // way out.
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

}  // namespace

bool detail::systemRandom(unsigned char* p, std::size_t n) { return fromGetrandom(p, n) || fromUrandom(p, n); }

}  // namespace vt::core
