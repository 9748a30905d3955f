// File writes that never leave a torn file behind and error texts in the
// form callers print to users.
#include "core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/interrupt_cleanup.h"
#include "core/random.h"

namespace vt {

namespace fs = std::filesystem;

namespace {

Result<void> writeAll(int fd, std::string_view data, const fs::path& path) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(pathError("write", path.native(), errno));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Create `path` exclusively with mode 0600; -1 and errno on failure.
int createExclusive(const fs::path& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
}

fs::path tempDirectory() {
  const char* dir = std::getenv("TMPDIR");
  return (dir != nullptr && *dir != '\0') ? fs::path(dir) : fs::path("/tmp");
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
  ::unlink(path_.c_str());
  if (listed_) forgetOnInterrupt(path_);
}

void TempFileGuard::keep() {
  if (listed_) forgetOnInterrupt(path_);
  path_.clear();
}

std::string errnoText(int err, ErrnoSpelling spelling) {
  char buf[256];
  std::string text = ::strerror_r(err, buf, sizeof buf);
  const auto upper = [&text](std::size_t i) { return i < text.size() && text[i] >= 'A' && text[i] <= 'Z'; };
  if (spelling == ErrnoSpelling::go && upper(0) && !upper(1)) text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

Error pathError(std::string_view op, std::string_view path, int err, ErrnoSpelling spelling) {
  return Error(fmt::format("{} {}: {}", op, path, errnoText(err, spelling)));
}

Result<void> writeFileAtomic(const fs::path& path, std::string_view data, unsigned mode) {
  fs::path dir = path.parent_path();
  std::string base(1, '.');
  base.append(path.filename().string()).append(".tmp-");
  int fd = -1;
  fs::path tmpPath;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tmpPath = dir / (base + std::to_string(randomU32()));
    fd = createExclusive(tmpPath);
    if (fd < 0 && errno != EEXIST) return fail(pathError("open", path.native(), errno));
  }
  if (fd < 0) return fail(pathError("open", path.native(), EEXIST));
  // Declared first, destroyed last: the descriptor is closed before the name goes.
  TempFileGuard tmp(tmpPath, TempFileGuard::OnInterrupt::leave);
  UniqueFd file(fd);
  VT_TRY(writeAll(file.get(), data, path));
  // fchmod, unlike the mode given to open, is not narrowed by the umask.
  if (::fchmod(file.get(), static_cast<mode_t>(mode & 07777)) != 0) {
    return fail(pathError("chmod", path.native(), errno));
  }
  if (::fsync(file.get()) != 0) return fail(pathError("sync", path.native(), errno));
  if (file.close() != 0) return fail(pathError("close", path.native(), errno));
  if (::rename(tmp.path().c_str(), path.c_str()) != 0) return fail(pathError("rename", path.native(), errno));
  tmp.keep();
  // Make the rename itself durable; a failure here loses nothing already written.
  int dirFd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    (void)::fsync(dirFd);
    ::close(dirFd);
  }
  return {};
}

Result<std::string> readFile(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(pathError("open", path.native(), errno));
  std::string out;
  char buf[64 * 1024];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return fail(pathError("read", path.native(), err));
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
    if (errno != EEXIST) return fail(pathError("open", candidate.native(), errno));
  }
  return fail(pathError("createtemp", (dir / (head + "*" + std::string(suffix))).native(), EEXIST));
}

}  // namespace vt
