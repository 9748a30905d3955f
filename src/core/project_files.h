// The one way to read the files of a project that is about to be deployed.
//
// A project directory is outside input: it may come from a cloned
// repository, and what it holds is not what its names promise. A link named
// requirements.txt may lead to /proc/self/environ (and its text would go to
// the AI service), a FIFO named package.json blocks an ordinary open
// forever, /dev/zero or a sparse file of many gigabytes never ends or
// exhausts memory. Every module that reads project files (detection, the
// recipes and AI hints, the scanner, the ignore files, .vt.json, dotenv)
// reads them here, so these rules hold everywhere:
//
//  - a link is followed only where the build archive keeps it: it resolves
//    inside the project on this disk, and its text, read from its place,
//    never climbs above the root (the platform resolves that text after
//    unpacking, so what is read here is what the build sees there);
//  - the open never waits (non-blocking, and not through a last link), and
//    anything but a regular file is refused;
//  - every caller states how many bytes it reads at most; a larger file is
//    refused, or cut where the caller wants only its beginning.
//
// The errors carry the reason alone ("is a directory", "permission
// denied"); callers name the file in their own words.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/files.h"

namespace vt::core {

// "a/b/c" -> {"a", "b", "c"}; "" -> {""}.
[[nodiscard]] std::vector<std::string> splitPath(std::string_view relative);

// True when the resolved absolute path `real` is `realRoot` or lies below it.
[[nodiscard]] bool pathWithin(std::string_view realRoot, std::string_view real);

// The link at `rel` (relative to `root`, "/"-separated) as the archive keeps
// it: its own text when it stays in the project (`realRoot` is the root's
// resolved path), nothing when it leads outside. A link that cannot be
// resolved is "failed to evaluate symlink <path>: <reason>".
[[nodiscard]] Result<std::optional<std::string>> linkTextInProject(const std::string& root, const std::string& realRoot,
                                                                   std::string_view rel);

// The reason given for a file that is not there (also through a dangling
// link): "no such file or directory". Compare with Error::is.
[[nodiscard]] const Error& ErrProjectFileAbsent();

// "larger than 4 MiB": how the readers word a refused size.
[[nodiscard]] std::string sizeLimitText(std::size_t maxBytes);

// A project file opened for reading: a regular file inside the project.
struct OpenProjectFile {
  UniqueFd fd;
  std::uint64_t size = 0;  // as the open file reports it
  std::size_t maxBytes = 0;
};

// One object per use on one thread (it remembers the last directory it
// checked, for walks that read many files of one directory).
class ProjectFiles {
 public:
  // `root` is the project directory (followed when it is a link itself).
  explicit ProjectFiles(const std::filesystem::path& root);

  // The whole file at `rel`; a file of more than `maxBytes` is refused
  // ("larger than ...") without being read.
  [[nodiscard]] Result<std::string> readWhole(std::string_view rel, std::size_t maxBytes) const;

  // The first `maxBytes` bytes of the file (all of a shorter one); `more`
  // tells that the file goes on after them.
  struct Head {
    std::string bytes;
    bool more = false;
  };
  [[nodiscard]] Result<Head> readHead(std::string_view rel, std::size_t maxBytes) const;

  // The file opened for a streaming reader that stops after `maxBytes`; a
  // larger file is refused at once.
  [[nodiscard]] Result<OpenProjectFile> open(std::string_view rel, std::size_t maxBytes) const;

  [[nodiscard]] const std::string& root() const { return root_; }

 private:
  // The path to open for the entry `rel` (named `name`) in the directory
  // resolved as `realDir`: a link only where the archive keeps it.
  [[nodiscard]] Result<std::string> resolveLast(std::string_view rel, const std::string& realDir,
                                                std::string_view name) const;
  // The resolved path of the directory `rel` ("" for the root), its entries
  // checked; the last one is remembered for the next file in it.
  [[nodiscard]] Result<std::string> resolvedDirectory(std::string_view rel) const;
  // The entry `prefix` is no link, or one the archive keeps.
  [[nodiscard]] Result<void> checkEntry(const std::string& prefix) const;
  [[nodiscard]] Result<OpenProjectFile> openChecked(std::string_view rel) const;

  struct VerifiedDirectory {
    std::string rel;
    std::string real;
  };

  std::string root_;
  std::optional<std::string> realRoot_;  // absent when the root cannot be resolved
  int rootErrno_ = 0;
  mutable std::optional<VerifiedDirectory> lastDir_;  // one reader is used by one thread
};

// Reads a project file (or a text held in memory) line by line in bounded
// memory. Each line comes without its line feed and one carriage return
// before it. A line of 64 KiB or more (before its line feed), a read error
// or the opened file's byte limit ends the reading quietly.
class ProjectLineReader {
 public:
  static constexpr std::size_t kMaxLine = 64 * 1024;

  // Reads `file`; opened() is false when it holds an error.
  explicit ProjectLineReader(Result<OpenProjectFile> file);
  // The same reading of a text held in memory, as if it were a file's.
  [[nodiscard]] static ProjectLineReader overText(std::string text);

  // False when the file could not be opened.
  [[nodiscard]] bool opened() const { return fd_ >= 0 || inMemory_; }
  // The next line (valid until the next call), or nothing at the end.
  [[nodiscard]] std::optional<std::string_view> next();

  ~ProjectLineReader();
  ProjectLineReader(ProjectLineReader&& other) noexcept;
  ProjectLineReader(const ProjectLineReader&) = delete;
  ProjectLineReader& operator=(const ProjectLineReader&) = delete;
  ProjectLineReader& operator=(ProjectLineReader&&) = delete;

 private:
  struct InMemory {};
  ProjectLineReader(InMemory, std::string text);
  void fill();  // reads more; sets eof_ at the end, on an error or at the limit

  int fd_ = -1;
  std::size_t left_ = 0;    // bytes the limit still allows
  std::size_t unread_ = 0;  // bytes of the file's size not read yet
  bool inMemory_ = false;
  std::string buf_;
  std::size_t pos_ = 0;
  bool eof_ = false;
  bool done_ = false;
};

}  // namespace vt::core
