// File writes that never leave a torn file behind and error texts in the
// form callers print to users.
#include "core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(_WIN32)
#include <windows.h>
// After windows.h.
#include <io.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/interrupt_cleanup.h"
#include "core/native_files.h"
#include "core/random.h"

namespace vt {

namespace fs = std::filesystem;

namespace {

std::string pathText(const fs::path& path) { return native::textOfPath(path); }

int openPath(const fs::path& path, int flags, unsigned mode = 0) {
  return native::openPath(pathText(path), flags, mode);
}

// The descriptor calls that differ: Windows has no descriptor chmod and no
// directory sync.
#if defined(_WIN32)
int chmodOpen(int, const fs::path& path, unsigned mode) { return native::changeMode(pathText(path), mode) ? 0 : -1; }
int syncFd(int fd) { return ::_commit(fd); }
void syncDirectory(const fs::path&) {}
#else
// fchmod, unlike the mode given to open, is not narrowed by the umask.
int chmodOpen(int fd, const fs::path&, unsigned mode) { return ::fchmod(fd, static_cast<mode_t>(mode & 07777)); }
int syncFd(int fd) { return ::fsync(fd); }
// Makes a rename durable; a failure here loses nothing already written.
void syncDirectory(const fs::path& dir) {
  int dirFd = native::openPath(dir.empty() ? std::string(".") : pathText(dir), O_RDONLY | O_DIRECTORY);
  if (dirFd >= 0) {
    (void)::fsync(dirFd);
    ::close(dirFd);
  }
}
#endif

int renameReplacing(const fs::path& from, const fs::path& to) {
  return native::renamePath(pathText(from), pathText(to)) ? 0 : -1;
}

Result<void> writeAll(int fd, std::string_view data, const fs::path& path) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(pathError("write", pathText(path), errno));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Create `path` exclusively with mode 0600; -1 and errno on failure.
int createExclusive(const fs::path& path) { return openPath(path, O_WRONLY | O_CREAT | O_EXCL, 0600); }

fs::path tempDirectory() {
#if defined(_WIN32)
  // %TMP%, %TEMP%, %USERPROFILE%, else the Windows directory (GetTempPathW),
  // taken as it is: when it names no directory the file is not created
  // (ENOENT), as with a wrong $TMPDIR, rather than put in "\tmp" of
  // whatever drive is current.
  wchar_t buf[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, buf);
  if (n > 0 && n <= MAX_PATH) return fs::path(std::wstring(buf, n));
#endif
  const char* dir = std::getenv("TMPDIR");
  return (dir != nullptr && *dir != '\0') ? native::pathFromText(dir) : fs::path("/tmp");
}

}  // namespace

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

int UniqueFd::close() {
  const int rc = ::close(fd_);
  fd_ = -1;
  return rc;
}

TempFileGuard::TempFileGuard(fs::path path, OnInterrupt onInterrupt)
    : path_(std::move(path)), listed_(onInterrupt == OnInterrupt::remove) {
  if (listed_) removeOnInterrupt(path_);
}

TempFileGuard::~TempFileGuard() {
  if (path_.empty()) return;
  std::error_code ignored;
  fs::remove(path_, ignored);
  if (listed_) forgetOnInterrupt(path_);
}

void TempFileGuard::keep() {
  if (listed_) forgetOnInterrupt(path_);
  path_.clear();
}

std::string errnoText(int err, ErrnoSpelling spelling) {
  char buf[256];
#if defined(_WIN32)
  // The C runtime has texts for the classic values only: the network ones
  // read as the C library's elsewhere.
  std::string text;
  switch (err) {
    case ECONNREFUSED: text = "Connection refused"; break;
    case ECONNRESET: text = "Connection reset by peer"; break;
    case ECONNABORTED: text = "Software caused connection abort"; break;
    case ETIMEDOUT: text = "Connection timed out"; break;
    case ENETUNREACH: text = "Network is unreachable"; break;
    case EHOSTUNREACH: text = "No route to host"; break;
    case EADDRNOTAVAIL: text = "Cannot assign requested address"; break;
    case ENETDOWN: text = "Network is down"; break;
    default: text = ::strerror_s(buf, sizeof buf, err) == 0 ? buf : "unknown error";
  }
#else
  std::string text = ::strerror_r(err, buf, sizeof buf);
#endif
  const auto upper = [&text](std::size_t i) { return i < text.size() && text[i] >= 'A' && text[i] <= 'Z'; };
  if (spelling == ErrnoSpelling::go && upper(0) && !upper(1)) text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

Error pathError(std::string_view op, std::string_view path, int err, ErrnoSpelling spelling) {
  return Error(fmt::format("{} {}: {}", op, path, errnoText(err, spelling)));
}

Result<void> writeFileAtomic(const fs::path& path, std::string_view data, unsigned mode) {
  fs::path dir = path.parent_path();
  // UTF-8 text of the name: a narrow string() of a non-ASCII Windows name
  // fails or mangles it.
  std::string base(1, '.');
  base.append(pathText(path.filename())).append(".tmp-");
  int fd = -1;
  fs::path tmpPath;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tmpPath = dir / native::pathFromText(base + std::to_string(randomU32()));
    fd = createExclusive(tmpPath);
    if (fd < 0 && errno != EEXIST) return fail(pathError("open", pathText(path), errno));
  }
  if (fd < 0) return fail(pathError("open", pathText(path), EEXIST));
  // Declared first, destroyed last: the descriptor is closed before the name goes.
  TempFileGuard tmp(tmpPath, TempFileGuard::OnInterrupt::leave);
  UniqueFd file(fd);
  VT_TRY(writeAll(file.get(), data, path));
  if (chmodOpen(file.get(), tmp.path(), mode) != 0) return fail(pathError("chmod", pathText(path), errno));
  if (syncFd(file.get()) != 0) return fail(pathError("sync", pathText(path), errno));
  if (file.close() != 0) return fail(pathError("close", pathText(path), errno));
  if (renameReplacing(tmp.path(), path) != 0) return fail(pathError("rename", pathText(path), errno));
  tmp.keep();
  syncDirectory(dir);
  return {};
}

Result<std::string> readFile(const fs::path& path) {
  int fd = openPath(path, O_RDONLY);
  if (fd < 0) return fail(pathError("open", pathText(path), errno));
  std::string out;
  char buf[64 * 1024];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return fail(pathError("read", pathText(path), err));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

Result<fs::path> createTempFile(std::string_view prefix, std::string_view suffix) {
  fs::path dir = tempDirectory();
  std::string head = std::string(prefix) + "-";
  for (int attempt = 0; attempt < 10000; ++attempt) {
    fs::path candidate = dir / (head + std::to_string(randomU32()) + std::string(suffix));
    int fd = createExclusive(candidate);
    if (fd >= 0) {
      ::close(fd);
      return candidate;
    }
    if (errno != EEXIST) return fail(pathError("open", pathText(candidate), errno));
  }
  return fail(pathError("createtemp", pathText(dir / (head + "*" + std::string(suffix))), EEXIST));
}

}  // namespace vt
