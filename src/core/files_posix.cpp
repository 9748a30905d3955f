/*
 * These are the POSIX forms of the platform file calls, each returning the system call's 0 or -1
 * with errno. syncDirectory fsyncs the directory, or "." for an empty path, and ignores failure.
 * systemTempDirectory yields nothing, leaving $TMPDIR or /tmp.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "core/files_platform.h"
#include "core/native_files.h"

namespace vt::core {

namespace fs = std::filesystem;

// fchmod, unlike the mode given to open, is not narrowed by the umask.
int detail::chmodOpen(int fd, const fs::path&, unsigned mode) {
  // Masking with 07777 passes only the permission, setuid, setgid and sticky bits.
  return ::fchmod(fd, static_cast<mode_t>(mode & 07777));
}

int detail::syncFd(int fd) { return ::fsync(fd); }

int detail::truncateFd(int fd, std::size_t size) { return ::ftruncate(fd, static_cast<off_t>(size)); }

void detail::syncDirectory(const fs::path& dir) {
  int dirFd = native::openPath(dir.empty() ? std::string(".") : native::textOfPath(dir), O_RDONLY | O_DIRECTORY);
  if (dirFd >= 0) {
    (void)::fsync(dirFd);
    ::close(dirFd);
  }
}

std::optional<fs::path> detail::systemTempDirectory() { return std::nullopt; }

std::string detail::systemErrorText(int err) {
  char buf[256];
  return ::strerror_r(err, buf, sizeof buf);
}

}  // namespace vt::core
