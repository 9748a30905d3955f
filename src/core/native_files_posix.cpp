/*
 * Implements the path-taking file calls on POSIX as thin wrappers over the system calls, so a
 * failure leaves errno as the system set it. The three stat variants share one converter into
 * FileInfo: the kind from the type bits, the mode, the size and the modification time rounded to
 * whole seconds. Directory listing reads every entry, keeps readdir's type where the file system
 * gives one, and sorts by name; listDirectory builds on it and drops the kinds.
 */
#include "core/native_files.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "core/files.h"

namespace vt::core::native {

namespace {

// Rounds to the nearest second, with exactly half rounding up: 10 s plus 500000000 ns gives 11,
// and plus 499999999 ns gives 10.
std::int64_t roundedSeconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) + (t.tv_nsec >= 500000000L ? 1 : 0);
}

void fill(const struct stat& st, FileInfo& info) {
  if (S_ISREG(st.st_mode)) {
    info.kind = FileKind::regular;
  } else if (S_ISDIR(st.st_mode)) {
    info.kind = FileKind::directory;
  } else if (S_ISLNK(st.st_mode)) {
    info.kind = FileKind::symlink;
  } else {
    info.kind = FileKind::other;
  }
  // The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the file-type
  // bits that the kind already carries.
  info.mode = static_cast<unsigned>(st.st_mode & 07777);
  info.size = static_cast<std::uint64_t>(st.st_size);
  info.mtime = roundedSeconds(st.st_mtim);
}

}  // namespace

int openPath(const std::string& path, int flags, unsigned mode) {
  // O_CLOEXEC is added to every caller's flags, which keeps the header's promise that no
  // descriptor passes to a child.
  return ::open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
}

bool statPath(const std::string& path, FileInfo& info) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  fill(st, info);
  return true;
}

bool lstatPath(const std::string& path, FileInfo& info) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  fill(st, info);
  return true;
}

bool statDescriptor(int fd, FileInfo& info) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  fill(st, info);
  return true;
}

bool realPath(const std::string& path, std::string& resolved) {
  // realpath with a null buffer allocates its answer; the free deleter releases it on both return
  // paths.
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return false;
  resolved = real.get();
  return true;
}

bool readLink(const std::string& path, std::string& text) {
  std::string target(PATH_MAX, '\0');
  // readlink writes no terminating NUL and returns the byte count, so the resize below trims the
  // buffer to the link text.
  const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
  if (n < 0) return false;
  target.resize(static_cast<std::size_t>(n));
  text = std::move(target);
  return true;
}

bool changeMode(const std::string& path, unsigned mode) { return ::chmod(path.c_str(), static_cast<mode_t>(mode)) == 0; }

std::FILE* openStream(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool renamePath(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

bool makeDirectory(const std::string& path, unsigned mode) {
  return ::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0;
}

namespace {

std::optional<FileKind> kindOfType(unsigned char type) {
  switch (type) {
    case DT_REG: return FileKind::regular;
    case DT_DIR: return FileKind::directory;
    case DT_LNK: return FileKind::symlink;
    // Returning nullopt here makes the caller ask lstatPath for the kind.
    case DT_UNKNOWN: return std::nullopt;  // file systems that do not say
    default: return FileKind::other;
  }
}

}  // namespace

Result<std::vector<DirEntry>> listDirectoryEntries(const std::string& path) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
  if (!dir) return fail(pathError("open", path, errno));
  std::vector<DirEntry> entries;
  for (;;) {
    // readdir returns null both at the end and on error; only an errno reset beforehand tells the
    // two apart.
    errno = 0;
    const dirent* e = ::readdir(dir.get());
    if (e == nullptr) {
      if (errno != 0) return fail(pathError("readdirent", path, errno));
      break;
    }
    const std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    entries.push_back(DirEntry{std::string(n), kindOfType(e->d_type)});
  }
  // The sort gives the byte order the header promises, whatever order the file system returns.
  std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return entries;
}

Result<std::vector<std::string>> listDirectory(const std::string& path) {
  // An error from listDirectoryEntries, with its "open" or "readdirent" text, passes up unchanged.
  VT_TRY_ASSIGN(std::vector<DirEntry> entries, listDirectoryEntries(path));
  std::vector<std::string> names;
  names.reserve(entries.size());
  for (DirEntry& e : entries) names.push_back(std::move(e.name));
  return names;
}

std::filesystem::path pathFromText(std::string_view utf8) { return std::filesystem::path(utf8); }

std::string textOfPath(const std::filesystem::path& path) { return path.native(); }

}  // namespace vt::core::native
