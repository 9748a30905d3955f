// File writes that never leave a torn file behind and error texts in the
// form callers print to users.
#include "core/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/files_platform.h"
#include "core/interrupt_cleanup.h"
#include "core/native_files.h"
#include "core/random.h"

namespace vt::core {

namespace fs = std::filesystem;

namespace {

std::string pathText(const fs::path& path) { return native::textOfPath(path); }

int openPath(const fs::path& path, int flags, unsigned mode = 0) {
  return native::openPath(pathText(path), flags, mode);
}

int renameReplacing(const fs::path& from, const fs::path& to) {
  return native::renamePath(pathText(from), pathText(to)) ? 0 : -1;
}

// Turns writeAll's errno into a "write <path>" error that names the target path, not the
// descriptor.
Result<void> writeAllTo(int fd, std::string_view data, const fs::path& path) {
  if (const int err = writeAll(fd, data); err != 0) return fail(pathError("write", pathText(path), err));
  return {};
}

// Create `path` exclusively with mode 0600; -1 and errno on failure.
int createExclusive(const fs::path& path) { return openPath(path, O_WRONLY | O_CREAT | O_EXCL, 0600); }

// The system's own directory wins; otherwise a set, non-empty $TMPDIR is used, and an empty
// $TMPDIR counts as unset, giving /tmp.
fs::path tempDirectory() {
  if (std::optional<fs::path> system = detail::systemTempDirectory()) return *system;
  const char* dir = std::getenv("TMPDIR");
  return (dir != nullptr && *dir != '\0') ? native::pathFromText(dir) : fs::path("/tmp");
}

}  // namespace

// A partial write drops the bytes it wrote and loops on the rest, and EINTR retries the same
// bytes. Any other failure returns its errno at once. Empty data returns 0 without a write.
int writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const auto n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

// fd_ becomes -1 even when close fails, so the destructor never closes that number a second time.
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
  // An empty path means keep() ran. A failed removal is ignored, and the listing is dropped either
  // way.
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
  std::string text = detail::systemErrorText(err);
  const auto upper = [&text](std::size_t i) { return i < text.size() && text[i] >= 'A' && text[i] <= 'Z'; };
  // upper(1) is the acronym check; a one-letter text has no second letter and so is lowered.
  if (spelling == ErrnoSpelling::go && upper(0) && !upper(1)) text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

Error pathError(std::string_view op, std::string_view path, int err, ErrnoSpelling spelling) {
  return Error(fmt::format("{} {}: {}", op, path, errnoText(err, spelling)));
}

Result<AtomicFileWrite> AtomicFileWrite::begin(const fs::path& path, std::string_view reserve, unsigned mode) {
  fs::path dir = path.parent_path();
  // UTF-8 text of the name: a narrow string() of a non-ASCII Windows name
  // fails or mangles it.
  std::string base(1, '.');
  base.append(pathText(path.filename())).append(".tmp-");
  int fd = -1;
  fs::path tmpPath;
  // Names look like ".config.json.tmp-<random>" in the target's directory. EEXIST only means the
  // name was taken, so another is drawn, while any other errno fails at once. After 100 taken
  // names the error reports EEXIST.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tmpPath = dir / native::pathFromText(base + std::to_string(randomU32()));
    fd = createExclusive(tmpPath);
    if (fd < 0 && errno != EEXIST) return fail(pathError("open", pathText(path), errno));
  }
  if (fd < 0) return fail(pathError("open", pathText(path), EEXIST));
  // A reservation may be held across a token refresh: an interrupt meanwhile
  // must not leave the temporary file behind.
  removeOnInterrupt(tmpPath);
  // pending exists before the reserve is written, so that if that write fails, returning drops
  // pending. Its destructor then closes the descriptor, removes the temporary file and unlists it.
  AtomicFileWrite pending(path, std::move(tmpPath), fd, mode);
  VT_TRY(writeAllTo(fd, reserve, path));
  return pending;
}

AtomicFileWrite::AtomicFileWrite(AtomicFileWrite&& other) noexcept
    : path_(std::move(other.path_)), tmp_(std::move(other.tmp_)), fd_(other.fd_), mode_(other.mode_) {
  // The moved-from object keeps neither descriptor nor name, so its destructor's discard does
  // nothing.
  other.fd_ = -1;
  other.tmp_.clear();
}

AtomicFileWrite::~AtomicFileWrite() { discard(); }

// The descriptor is closed before the name goes (Windows deletes no open file).
void AtomicFileWrite::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (tmp_.empty()) return;
  std::error_code ignored;
  fs::remove(tmp_, ignored);
  forgetOnInterrupt(tmp_);
  tmp_.clear();
}

Result<void> AtomicFileWrite::commit(std::string_view data) {
  if (fd_ < 0) return fail(pathError("write", pathText(path_), EBADF));
  // Seek back over the reserve bytes from begin, write the final data over them, then truncate.
  // With a 10-byte reserve and 6 bytes of data, the file is cut to 6 and no tail is left.
  if (::lseek(fd_, 0, SEEK_SET) != 0) return fail(pathError("seek", pathText(path_), errno));
  VT_TRY(writeAllTo(fd_, data, path_));
  if (detail::truncateFd(fd_, data.size()) != 0) return fail(pathError("truncate", pathText(path_), errno));
  if (detail::chmodOpen(fd_, tmp_, mode_) != 0) return fail(pathError("chmod", pathText(path_), errno));
  if (detail::syncFd(fd_) != 0) return fail(pathError("sync", pathText(path_), errno));
  // fd_ is reset before the close result is checked, so the destructor never closes again. On any
  // failure from here, the temporary file stays until discard removes it.
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) return fail(pathError("close", pathText(path_), errno));
  if (renameReplacing(tmp_, path_) != 0) return fail(pathError("rename", pathText(path_), errno));
  // Once the rename is done, the temporary name no longer exists; clearing tmp_ leaves discard
  // nothing to remove or unlist.
  forgetOnInterrupt(tmp_);
  tmp_.clear();
  detail::syncDirectory(path_.parent_path());
  return {};
}

Result<void> writeFileAtomic(const fs::path& path, std::string_view data, unsigned mode) {
  VT_TRY_ASSIGN(AtomicFileWrite pending, AtomicFileWrite::begin(path, {}, mode));
  return pending.commit(data);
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
      // errno is saved first because close may change it.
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
  // Up to 10000 random names are tried, and the descriptor is closed at once since only the name
  // is returned. When every name is taken, the error shows the pattern with "*".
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

}  // namespace vt::core
