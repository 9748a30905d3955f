#include "core/project_files.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>

#include "core/native_files.h"

namespace vt::core {
namespace {

// As many links as the kernel follows for one path before it gives up.
constexpr int kMaxLinkHops = 40;
constexpr std::size_t kChunk = 64 * 1024;

constexpr std::string_view kLinkOutside = "symbolic link points outside the project root";

// The directories that hold the entry `rel` ("a/b/l" -> {"a", "b"}).
std::vector<std::string> parentComponents(std::string_view rel) {
  const std::size_t slash = rel.rfind('/');
  if (slash == std::string_view::npos) return {};
  return splitPath(rel.substr(0, slash));
}

// The platform unpacks the archive into a directory of its own, where a
// link's text is all that is left of it. Read from the link's place in the
// archive, the text must never step above the root, not even on the way:
// "../<project>/x" comes back here but not there, and an absolute text
// names that machine's files.
bool textClimbsAboveRoot(std::string_view rel, std::string_view text) {
  if (text.starts_with('/')) return true;
  std::size_t depth = parentComponents(rel).size();
  for (const std::string& c : splitPath(text)) {
    if (c.empty() || c == ".") continue;
    if (c != "..") {
      ++depth;
    } else if (depth-- == 0) {
      return true;
    }
  }
  return false;
}

// The same question with the links on the way followed, as the platform's
// file system will follow them: "self/../<project>/x" with self -> "."
// passes the reading of the text alone and lands inside here, yet climbs
// out there. `root` is where the project lies on this disk.
bool resolutionClimbsAboveRoot(const std::string& root, std::string_view rel, std::string_view text) {
  if (text.starts_with('/')) return true;
  std::vector<std::string> at = parentComponents(rel);
  std::vector<std::string> first = splitPath(text);
  std::deque<std::string> todo(first.begin(), first.end());
  for (int hops = 0; !todo.empty();) {
    std::string c = std::move(todo.front());
    todo.pop_front();
    if (c.empty() || c == ".") continue;
    if (c == "..") {
      if (at.empty()) return true;
      at.pop_back();
      continue;
    }
    at.push_back(std::move(c));
    std::string path = root;
    for (const std::string& part : at) path += "/" + part;
    native::FileInfo info;
    std::string next;
    if (!native::lstatPath(path, info) || info.kind != native::FileKind::symlink) continue;
    if (!native::readLink(path, next) || ++hops > kMaxLinkHops || next.starts_with('/')) return true;
    at.pop_back();
    std::vector<std::string> parts = splitPath(next);
    todo.insert(todo.begin(), parts.begin(), parts.end());
  }
  return false;
}

struct LinkVerdict {
  std::optional<std::string> keptText;  // nothing: the link leads outside
  int resolveErrno = 0;                 // the link cannot be resolved
  Error error{""};
};

LinkVerdict judgeLink(const std::string& root, const std::string& realRoot, std::string_view rel) {
  const std::string abs = root + "/" + std::string(rel);
  LinkVerdict v;
  std::string resolved;
  if (!native::realPath(abs, resolved)) {
    v.resolveErrno = errno;
    v.error = Error::wrap(fmt::format("failed to evaluate symlink {}", abs), pathError("lstat", abs, errno));
    return v;
  }
  std::string text;
  if (!native::readLink(abs, text)) {
    v.resolveErrno = errno;
    v.error = pathError("readlink", abs, errno);
    return v;
  }
  if (pathWithin(realRoot, resolved) && !textClimbsAboveRoot(rel, text) &&
      !resolutionClimbsAboveRoot(root, rel, text)) {
    v.keptText = std::move(text);
  }
  return v;
}

bool meansAbsent(int err) { return err == ENOENT || err == ENOTDIR; }

std::unexpected<Error> failErrno(int err) {
  if (meansAbsent(err)) return fail(ErrProjectFileAbsent());
  return fail(Error(errnoText(err)));
}

// One read of at most `want` bytes appended to `out`: the count, 0 at the
// end, -1 on error.
ssize_t readOnce(int fd, std::size_t want, std::string& out) {
  const std::size_t old = out.size();
  out.resize(old + want);
  ssize_t n;
  do {
    n = ::read(fd, out.data() + old, want);
  } while (n < 0 && errno == EINTR);
  out.resize(old + (n > 0 ? static_cast<std::size_t>(n) : 0));
  return n;
}

// Up to `limit` bytes from `fd`, appended to `out`; false on a read error.
bool readUpTo(int fd, std::size_t limit, std::string& out) {
  while (out.size() < limit) {
    const ssize_t n = readOnce(fd, std::min(kChunk, limit - out.size()), out);
    if (n < 0) return false;
    if (n == 0) break;
  }
  return true;
}

}  // namespace

std::vector<std::string> splitPath(std::string_view relative) {
  std::vector<std::string> parts;
  for (;;) {
    const std::size_t slash = relative.find('/');
    parts.emplace_back(relative.substr(0, slash));
    if (slash == std::string_view::npos) break;
    relative.remove_prefix(slash + 1);
  }
  return parts;
}

bool pathWithin(std::string_view realRoot, std::string_view real) {
  if (real == realRoot) return true;
  return real.size() > realRoot.size() && real.starts_with(realRoot) &&
         (realRoot.ends_with('/') || real[realRoot.size()] == '/');
}

Result<std::optional<std::string>> linkTextInProject(const std::string& root, const std::string& realRoot,
                                                     std::string_view rel) {
  LinkVerdict v = judgeLink(root, realRoot, rel);
  if (v.resolveErrno != 0) return fail(v.error);
  return std::move(v.keptText);
}

const Error& ErrProjectFileAbsent() {
  static const Error e = Error::sentinel("no such file or directory");
  return e;
}

std::string sizeLimitText(std::size_t maxBytes) {
  constexpr std::size_t kKiB = 1024;
  constexpr std::size_t kMiB = kKiB * kKiB;
  if (maxBytes >= kMiB && maxBytes % kMiB == 0) return fmt::format("larger than {} MiB", maxBytes / kMiB);
  if (maxBytes >= kKiB && maxBytes % kKiB == 0) return fmt::format("larger than {} KiB", maxBytes / kKiB);
  return fmt::format("larger than {} bytes", maxBytes);
}

ProjectFiles::ProjectFiles(const std::filesystem::path& root) : root_(native::textOfPath(root)) {
  if (root_.empty()) root_ = ".";
  std::string real;
  if (native::realPath(root_, real)) {
    realRoot_ = std::move(real);
  } else {
    rootErrno_ = errno;
  }
}

Result<void> ProjectFiles::checkEntry(const std::string& prefix) const {
  native::FileInfo info;
  if (!native::lstatPath(root_ + "/" + prefix, info)) return failErrno(errno);
  if (info.kind != native::FileKind::symlink) return {};
  LinkVerdict v = judgeLink(root_, *realRoot_, prefix);
  if (v.resolveErrno != 0) return meansAbsent(v.resolveErrno) ? fail(ErrProjectFileAbsent()) : fail(v.error);
  if (!v.keptText) return fail(std::string(kLinkOutside));
  return {};
}

Result<std::string> ProjectFiles::resolvedDirectory(std::string_view rel) const {
  if (rel.empty()) return *realRoot_;
  if (lastDir_ && lastDir_->rel == rel) return lastDir_->real;
  std::string prefix;
  for (const std::string& part : splitPath(rel)) {
    if (!prefix.empty()) prefix += '/';
    prefix += part;
    VT_TRY(checkEntry(prefix));
  }
  // What is no link here and still leads elsewhere (a Windows junction)
  // shows in the resolved path.
  std::string real;
  if (!native::realPath(root_ + "/" + std::string(rel), real)) return failErrno(errno);
  if (!pathWithin(*realRoot_, real)) return fail(std::string(kLinkOutside));
  lastDir_ = VerifiedDirectory{std::string(rel), real};
  return real;
}

Result<std::string> ProjectFiles::resolveLast(std::string_view rel, const std::string& realDir,
                                              std::string_view name) const {
  native::FileInfo info;
  if (!native::lstatPath(root_ + "/" + std::string(rel), info)) return failErrno(errno);
  if (info.kind != native::FileKind::symlink) return realDir + "/" + std::string(name);
  VT_TRY(checkEntry(std::string(rel)));
  std::string real;
  if (!native::realPath(root_ + "/" + std::string(rel), real)) return failErrno(errno);
  if (!pathWithin(*realRoot_, real)) return fail(std::string(kLinkOutside));
  return real;
}

Result<OpenProjectFile> ProjectFiles::openChecked(std::string_view rel) const {
  if (!realRoot_) return failErrno(rootErrno_);
  const std::vector<std::string> parts = splitPath(rel);
  const bool plain = !rel.starts_with('/') && std::none_of(parts.begin(), parts.end(), [](const std::string& c) {
    return c.empty() || c == "." || c == "..";
  });
  if (!plain) return fail(fmt::format("{} is not a path inside the project", rel));
  // Every link on the way must be one the archive keeps. The directory is
  // checked once for all the files a walk reads in it.
  const std::size_t slash = rel.rfind('/');
  const std::string_view dirRel = slash == std::string_view::npos ? std::string_view() : rel.substr(0, slash);
  VT_TRY_ASSIGN(const std::string realDir, resolvedDirectory(dirRel));
  // Non-blocking: a FIFO cannot hold the open; no-follow: the last entry is
  // opened only as what was checked. Where the open itself refuses a link
  // (ELOOP), a file that is none needs no look before it.
  constexpr int kFlags = O_RDONLY | native::kOpenNonBlocking | native::kOpenNoFollow;
  std::string path = realDir + "/" + parts.back();
  int fd = -1;
  if (native::kOpenNoFollow != 0) fd = native::openPath(path, kFlags);
  if (fd < 0 && (native::kOpenNoFollow == 0 || errno == ELOOP)) {
    VT_TRY_ASSIGN(path, resolveLast(rel, realDir, parts.back()));
    fd = native::openPath(path, kFlags);
  }
  if (fd < 0) {
    const int err = errno;
    if (err == ELOOP) return fail(std::string(kLinkOutside));
    // A socket cannot be opened at all (ENXIO): say what it is instead.
    native::FileInfo info;
    if (err == EISDIR || (native::lstatPath(path, info) && info.kind == native::FileKind::directory)) {
      return fail("is a directory");
    }
    if (native::lstatPath(path, info) && info.kind != native::FileKind::regular) return fail("not a regular file");
    return failErrno(err);
  }
  OpenProjectFile file{UniqueFd(fd), 0, 0};
  native::FileInfo info;
  if (!native::statDescriptor(fd, info)) return failErrno(errno);
  if (info.kind == native::FileKind::directory) return fail("is a directory");
  if (info.kind != native::FileKind::regular) return fail("not a regular file");
  file.size = info.size;
  return file;
}

Result<OpenProjectFile> ProjectFiles::open(std::string_view rel, std::size_t maxBytes) const {
  VT_TRY_ASSIGN(OpenProjectFile file, openChecked(rel));
  if (file.size > maxBytes) return fail(sizeLimitText(maxBytes));
  file.maxBytes = maxBytes;
  return file;
}

Result<std::string> ProjectFiles::readWhole(std::string_view rel, std::size_t maxBytes) const {
  VT_TRY_ASSIGN(const OpenProjectFile file, open(rel, maxBytes));
  std::string text;
  // One byte past the limit shows a file that grew after it was measured.
  if (!readUpTo(file.fd.get(), maxBytes + 1, text)) return failErrno(errno);
  if (text.size() > maxBytes) return fail(sizeLimitText(maxBytes));
  return text;
}

Result<ProjectFiles::Head> ProjectFiles::readHead(std::string_view rel, std::size_t maxBytes) const {
  VT_TRY_ASSIGN(const OpenProjectFile file, openChecked(rel));
  Head head;
  if (!readUpTo(file.fd.get(), maxBytes + 1, head.bytes)) return failErrno(errno);
  if (head.bytes.size() > maxBytes) {
    head.bytes.resize(maxBytes);
    head.more = true;
  }
  head.bytes.shrink_to_fit();  // heads are kept by the thousand: hold what was read, not the read buffer
  return head;
}

ProjectLineReader::ProjectLineReader(Result<OpenProjectFile> file) {
  if (!file) return;
  left_ = file->maxBytes;
  unread_ = static_cast<std::size_t>(std::min<std::uint64_t>(file->size, file->maxBytes));
  fd_ = file->fd.release();
}

// The whole text is the buffer, already at its end: fill is never reached.
ProjectLineReader::ProjectLineReader(InMemory, std::string text) : inMemory_(true), buf_(std::move(text)), eof_(true) {}

ProjectLineReader ProjectLineReader::overText(std::string text) {
  return ProjectLineReader(InMemory{}, std::move(text));
}

ProjectLineReader::ProjectLineReader(ProjectLineReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      left_(other.left_),
      unread_(other.unread_),
      inMemory_(other.inMemory_),
      buf_(std::move(other.buf_)),
      pos_(other.pos_),
      eof_(other.eof_),
      done_(other.done_) {}

ProjectLineReader::~ProjectLineReader() {
  if (fd_ >= 0) ::close(fd_);
}

void ProjectLineReader::fill() {
  if (pos_ > 0) {
    buf_.erase(0, pos_);
    pos_ = 0;
  }
  // As much as the file holds (a byte more shows its end), so a small file
  // costs no chunk-sized buffer; a read error ends the file like its end
  // does: what was read still counts.
  const std::size_t want = std::min({kChunk, left_, unread_ > 0 ? unread_ + 1 : std::size_t{4096}});
  const ssize_t n = left_ == 0 ? 0 : readOnce(fd_, want, buf_);
  if (n <= 0) {
    eof_ = true;
    return;
  }
  left_ -= static_cast<std::size_t>(n);
  unread_ -= std::min(unread_, static_cast<std::size_t>(n));
}

std::optional<std::string_view> ProjectLineReader::next() {
  if (done_ || !opened()) return std::nullopt;
  std::size_t scanned = 0;  // bytes after pos_ known to hold no line feed
  for (;;) {
    const std::size_t nl = buf_.find('\n', pos_ + scanned);
    const std::size_t end = nl != std::string::npos ? nl : buf_.size();
    if (end - pos_ >= kMaxLine) {
      done_ = true;
      return std::nullopt;
    }
    if (nl != std::string::npos || (eof_ && pos_ < buf_.size())) {
      std::string_view line(buf_.data() + pos_, end - pos_);
      pos_ = nl != std::string::npos ? nl + 1 : buf_.size();
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      return line;
    }
    if (eof_) {
      done_ = true;
      return std::nullopt;
    }
    scanned = buf_.size() - pos_;
    fill();
  }
}

}  // namespace vt::core
