#include <windows.h>
// After windows.h.
#include <io.h>

#include <cerrno>
#include <cstring>

#include "core/files_platform.h"
#include "core/native_files.h"

namespace vt::core {

namespace fs = std::filesystem;

int detail::chmodOpen(int, const fs::path& path, unsigned mode) {
  return native::changeMode(native::textOfPath(path), mode) ? 0 : -1;
}

int detail::syncFd(int fd) { return ::_commit(fd); }

int detail::truncateFd(int fd, std::size_t size) { return ::_chsize_s(fd, static_cast<__int64>(size)) == 0 ? 0 : -1; }

void detail::syncDirectory(const fs::path&) {}

// %TMP%, %TEMP%, %USERPROFILE%, else the Windows directory (GetTempPathW),
// taken as it is: when it names no directory the file is not created
// (ENOENT), as with a wrong $TMPDIR, rather than put in "\tmp" of
// whatever drive is current.
std::optional<fs::path> detail::systemTempDirectory() {
  wchar_t buf[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, buf);
  if (n > 0 && n <= MAX_PATH) return fs::path(std::wstring(buf, n));
  return std::nullopt;
}

// The C runtime has texts for the classic values only: the network ones
// read as the C library's elsewhere.
std::string detail::systemErrorText(int err) {
  switch (err) {
    case ECONNREFUSED: return "Connection refused";
    case ECONNRESET: return "Connection reset by peer";
    case ECONNABORTED: return "Software caused connection abort";
    case ETIMEDOUT: return "Connection timed out";
    case ENETUNREACH: return "Network is unreachable";
    case EHOSTUNREACH: return "No route to host";
    case EADDRNOTAVAIL: return "Cannot assign requested address";
    case ENETDOWN: return "Network is down";
    default: {
      char buf[256];
      return ::strerror_s(buf, sizeof buf, err) == 0 ? buf : "unknown error";
    }
  }
}

}  // namespace vt::core
