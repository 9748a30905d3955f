// File helpers every module shares.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"

namespace vt::core {

// Write `data` to `path` atomically: a temporary file beside it with `mode`,
// flushed, then renamed over the target. A crash never leaves a half file.
[[nodiscard]] Result<void> writeFileAtomic(const std::filesystem::path& path, std::string_view data, unsigned mode);

// writeFileAtomic in two steps, for a writer that must know the write can
// succeed before it does something it cannot take back (spend a one-time
// token): begin() creates the temporary file and puts bytes of about the
// final size into it, so that a read-only or full file system or a file-size
// limit shows there; commit() replaces them with the final bytes, flushes
// and renames. Dropped without commit(), the temporary file goes.
class AtomicFileWrite {
 public:
  [[nodiscard]] static Result<AtomicFileWrite> begin(const std::filesystem::path& path, std::string_view reserve,
                                                     unsigned mode);
  [[nodiscard]] Result<void> commit(std::string_view data);
  AtomicFileWrite(AtomicFileWrite&& other) noexcept;
  AtomicFileWrite& operator=(AtomicFileWrite&&) = delete;
  ~AtomicFileWrite();

 private:
  AtomicFileWrite(std::filesystem::path path, std::filesystem::path tmp, int fd, unsigned mode)
      : path_(std::move(path)), tmp_(std::move(tmp)), fd_(fd), mode_(mode) {}
  void discard();
  std::filesystem::path path_;
  std::filesystem::path tmp_;
  int fd_;
  unsigned mode_;
};

// Read a whole file.
[[nodiscard]] Result<std::string> readFile(const std::filesystem::path& path);

// Create "prefix-*suffix" exclusively with mode 0600 in the system temporary
// directory ($TMPDIR or /tmp), "*" replaced by a random decimal number.
// Returns the path; the file is closed.
[[nodiscard]] Result<std::filesystem::path> createTempFile(std::string_view prefix, std::string_view suffix);

// Owns an open file descriptor: closed on every way out.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&&) = delete;

  // The descriptor, no longer owned.
  [[nodiscard]] int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

  [[nodiscard]] int get() const { return fd_; }
  // Closes now; close(2)'s result, errno set on failure.
  int close();

 private:
  int fd_;
};

// Owns a temporary file: deleted on every way out unless kept. With
// OnInterrupt::remove it is listed for the interrupt path
// (core/interrupt_cleanup) for as long as it is owned, since an interrupt
// ends the process without running this destructor.
class TempFileGuard {
 public:
  enum class OnInterrupt { leave, remove };
  TempFileGuard(std::filesystem::path path, OnInterrupt onInterrupt);
  ~TempFileGuard();
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  // The file stays (it was renamed or handed on).
  void keep();

 private:
  std::filesystem::path path_;
  bool listed_;
};

// Writes all of `data` to the descriptor, going on after a partial write and
// after a write a signal interrupted (EINTR). 0, or the errno value of the
// write that failed; then some of `data` may have been written.
[[nodiscard]] int writeAll(int fd, std::string_view data);

// How an errno value is spelt: as Go renders it, the C library's text with
// its first letter in lower case unless the first word is an acronym ("no
// such file or directory", "RFS specific error"); or the C library's text
// as it stands ("No space left on device"), which the updater prints.
enum class ErrnoSpelling { go, system };

[[nodiscard]] std::string errnoText(int err, ErrnoSpelling spelling = ErrnoSpelling::go);

// "<op> <path>: <errno text>", Go's form of a failed file operation
// ("open /x/config.json: permission denied"). The path is a view so that
// building the arguments allocates nothing that could disturb errno.
[[nodiscard]] Error pathError(std::string_view op, std::string_view path, int err,
                              ErrnoSpelling spelling = ErrnoSpelling::go);

}  // namespace vt::core
