#include "scanner/input.h"

#include <algorithm>
#include <cerrno>

#include <unistd.h>

#include "core/native_files.h"
#include "core/utf8.h"

namespace vt::scanner::input {
namespace {

constexpr std::size_t kChunk = 64 * 1024;

// O_NONBLOCK keeps the open itself from waiting on a FIFO; the descriptor is
// given back only for regular files.
int openRegular(const std::filesystem::path& path) {
  int fd = native::openPath(native::textOfPath(path), O_RDONLY | native::kOpenNonBlocking);
  if (fd < 0) return -1;
  native::FileInfo info;
  if (!native::statDescriptor(fd, info) || info.kind != native::FileKind::regular) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Appends up to `want` bytes; returns the count read, 0 at end, -1 on error.
long readSome(int fd, std::string& out, std::size_t want) {
  std::size_t old = out.size();
  out.resize(old + want);
  long n;
  do {
    n = ::read(fd, out.data() + old, want);
  } while (n < 0 && errno == EINTR);
  out.resize(old + (n > 0 ? static_cast<std::size_t>(n) : 0));
  return n;
}

std::optional<std::string> readUpTo(const std::filesystem::path& path, std::size_t limit) {
  int fd = openRegular(path);
  if (fd < 0) return std::nullopt;
  std::string out;
  bool failed = false;
  while (out.size() < limit) {
    long n = readSome(fd, out, std::min(kChunk, limit - out.size()));
    if (n == 0) break;
    if (n < 0) {
      failed = true;
      break;
    }
  }
  ::close(fd);
  if (failed) return std::nullopt;
  out.shrink_to_fit();  // snippets are kept by the thousand: hold what was read, not the read buffer
  return out;
}

}  // namespace

std::optional<std::string> readRegularFile(const std::filesystem::path& path) {
  return readUpTo(path, static_cast<std::size_t>(-1));
}

std::optional<std::string> readPrefix(const std::filesystem::path& path, std::size_t limit) {
  return readUpTo(path, limit);
}

Presence presence(const std::filesystem::path& path) {
  native::FileInfo info;
  if (native::statPath(native::textOfPath(path), info)) return Presence::Present;
  return errno == ENOENT ? Presence::Absent : Presence::Unknown;
}

LineReader::LineReader(const std::filesystem::path& path) : fd_(openRegular(path)) {}

// The whole text is the buffer, already at its end: fill is never reached.
LineReader::LineReader(InMemory, std::string text) : inMemory_(true), buf_(std::move(text)), eof_(true) {}

LineReader LineReader::overText(std::string text) { return LineReader(InMemory{}, std::move(text)); }

LineReader::~LineReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool LineReader::fill() {
  if (pos_ > 0) {
    buf_.erase(0, pos_);
    pos_ = 0;
  }
  // A read error ends the file like its end does: what was read still counts.
  if (readSome(fd_, buf_, kChunk) <= 0) eof_ = true;
  return !eof_;
}

std::optional<std::string_view> LineReader::next() {
  if (done_ || !opened()) return std::nullopt;
  std::size_t scanned = 0;  // bytes after pos_ known to hold no line feed
  for (;;) {
    std::size_t nl = buf_.find('\n', pos_ + scanned);
    std::size_t end = nl != std::string::npos ? nl : buf_.size();
    if (end - pos_ >= kMaxLineBytes) {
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

std::string_view matchable(std::string_view text, std::string& storage) {
  if (validUtf8(text)) return text;
  storage.clear();
  storage.reserve(text.size() + 8);
  while (!text.empty()) {
    DecodedRune r = decodeRune(text);
    appendRune(storage, r.rune);
    text.remove_prefix(r.size == 0 ? 1 : r.size);
  }
  return storage;
}

}  // namespace vt::scanner::input
