// The file-system calls that take a path, one shape on every platform: POSIX
// results (a descriptor, or -1 / false with errno set) and UTF-8 paths, so
// callers keep a single code path. On Windows the paths go through the
// wide-character API (non-ASCII user and project names), descriptors open in
// binary mode, and none is inherited by a child; reading and writing a
// descriptor (::read, ::write, ::close) is the same on both.
#pragma once

#include <fcntl.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace vt::core::native {

// deviceName: an entry Windows would take for a device by its name (see
// isDeviceName); only Windows reports it.
enum class FileKind { regular, directory, symlink, deviceName, other };

struct FileInfo {
  FileKind kind = FileKind::other;
  // The permission bits as the system reports them (Windows: 0666 for a
  // file, 0444 when it is read-only, 0777 for a directory).
  unsigned mode = 0;
  std::uint64_t size = 0;
  // Last modification, in seconds since the Unix epoch rounded to the nearest.
  std::int64_t mtime = 0;
};

// O_NOFOLLOW and O_NONBLOCK where the system has them (Windows opens what a
// link points to, and a regular file never blocks).
#if defined(_WIN32)
inline constexpr int kOpenNoFollow = 0;
inline constexpr int kOpenNonBlocking = 0;
#else
inline constexpr int kOpenNoFollow = O_NOFOLLOW;
inline constexpr int kOpenNonBlocking = O_NONBLOCK;
#endif

// open(2): the descriptor, or -1 with errno set; never inherited by a child.
[[nodiscard]] int openPath(const std::string& path, int flags, unsigned mode = 0);
// stat(2) following links / lstat(2) of the link itself.
[[nodiscard]] bool statPath(const std::string& path, FileInfo& info);
[[nodiscard]] bool lstatPath(const std::string& path, FileInfo& info);
// fstat(2).
[[nodiscard]] bool statDescriptor(int fd, FileInfo& info);
// realpath(3): the absolute path with every link resolved ("/" between
// components on every system).
[[nodiscard]] bool realPath(const std::string& path, std::string& resolved);
// readlink(2): a link's text ("/" between components on every system).
[[nodiscard]] bool readLink(const std::string& path, std::string& text);
// chmod(2) (Windows keeps only the owner's write bit, as the read-only attribute).
[[nodiscard]] bool changeMode(const std::string& path, unsigned mode);
// fopen(3).
[[nodiscard]] std::FILE* openStream(const std::string& path, const char* mode);
// unlink(2).
[[nodiscard]] bool removeFile(const std::string& path);
// rename(2): `to` is replaced when it exists (Windows' C runtime would refuse).
[[nodiscard]] bool renamePath(const std::string& from, const std::string& to);
// mkdir(2).
[[nodiscard]] bool makeDirectory(const std::string& path, unsigned mode);

// The entry names of a directory (without "." and ".."), in byte order;
// "open <path>: <reason>" or "readdirent <path>: <reason>" when it fails.
[[nodiscard]] Result<std::vector<std::string>> listDirectory(const std::string& path);

// One entry of a directory listing: its name and, where the listing itself
// tells (readdir's d_type), its kind, so a walk needs no stat for it.
struct DirEntry {
  std::string name;
  std::optional<FileKind> kind;  // absent: ask lstatPath
};

// listDirectory with the kinds the system reports along with the names
// (none on Windows, where a name can also make a device).
[[nodiscard]] Result<std::vector<DirEntry>> listDirectoryEntries(const std::string& path);

// Whether the file system takes names that differ only in letter case for
// one name (Windows): the rules about names then compare them that way.
#if defined(_WIN32)
inline constexpr bool kNamesIgnoreCase = true;
#else
inline constexpr bool kNamesIgnoreCase = false;
#endif

// `name` with its ASCII letters in lower case, the way git compares names
// where they ignore case (core.ignorecase).
[[nodiscard]] inline std::string asciiLower(std::string_view name) {
  std::string s(name);
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// Whether Windows takes `name` (one path component) for a device: CON, PRN,
// AUX, NUL, COM1-COM9, LPT1-LPT9 in any letter case, alone or before an
// extension ("nul.txt", "Com1.tar.gz"), trailing spaces ignored. Windows
// reports such an existing entry as FileKind::deviceName, never as a file
// or directory; elsewhere these are names like any other.
[[nodiscard]] constexpr bool isDeviceName(std::string_view name) {
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  auto startsAs = [&](std::string_view word) {
    if (stem.size() < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (upper(stem[i]) != word[i]) return false;
    }
    return true;
  };
  if (stem.size() == 3) return startsAs("CON") || startsAs("PRN") || startsAs("AUX") || startsAs("NUL");
  return stem.size() == 4 && (startsAs("COM") || startsAs("LPT")) && stem[3] >= '1' && stem[3] <= '9';
}

#if defined(_WIN32)
// Whether a reparse tag makes a link: a symbolic link or a junction (a
// mount point). Cloud placeholders and the like are what they hold.
[[nodiscard]] bool isLinkTag(unsigned long tag);
// The link text in FSCTL_GET_REPARSE_POINT's answer `data`: a symbolic
// link's print name (its substitute name when that is empty), a junction's
// substitute name, "\??\" taken off, "/" between components and a "/"
// before an absolute one ("/C:/x"); nullopt for another kind of reparse
// point or data that does not hold together.
[[nodiscard]] std::optional<std::string> linkTextOfReparseData(std::string_view data);
#endif

// A path from UTF-8 text, and the UTF-8 text of a path (Windows keeps paths
// as UTF-16, and std::filesystem reads a narrow string in the C locale).
[[nodiscard]] std::filesystem::path pathFromText(std::string_view utf8);
[[nodiscard]] std::string textOfPath(const std::filesystem::path& path);

}  // namespace vt::core::native
