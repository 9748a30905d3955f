// The one walk of a project directory. Everything that looks at the whole
// tree before a deploy (the ignore files, the archive, the AI secret scan's
// choice of files, the Deno search of detection) filters this one list
// instead of walking the disk again with its own rules.
//
// The walk visits the root first and then, depth first, the entries of each
// directory in byte order of their names. Links are recorded, never
// followed (so a loop cannot trap it), except the root itself. An entry's
// kind comes from the directory listing where the system reports it there,
// so most entries cost no stat at all; the others are lstat'ed once. Only
// the kinds are kept: whoever opens an entry later checks what it is then.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/native_files.h"

namespace vt::core {

struct TreeEntry {
  std::string path;  // relative to the root, "/"-separated; "." for the root itself
  native::FileKind kind = native::FileKind::other;
  std::uint32_t end = 0;  // index one past the last entry below this one
  bool listed = false;    // a directory whose entries were read

  [[nodiscard]] bool isRoot() const { return path == "."; }
  // The last component ("." for the root).
  [[nodiscard]] std::string_view name() const;
  [[nodiscard]] bool isDirectory() const { return kind == native::FileKind::directory; }
};

class ProjectTree {
 public:
  // Whether the walk lists ".git" directories (at any depth): only a search
  // that must see every file needs them.
  enum class GitDirectories { skip, enter };

  // Walks `root`, an absolute directory path. Never fails: an entry that
  // cannot be examined, or a directory that cannot be listed, keeps its
  // reason (failure()) for the filters that care.
  [[nodiscard]] static ProjectTree walk(const std::filesystem::path& root, GitDirectories git);

  [[nodiscard]] const std::filesystem::path& root() const { return root_; }
  [[nodiscard]] const std::string& rootText() const { return rootText_; }
  [[nodiscard]] const std::vector<TreeEntry>& entries() const { return entries_; }
  [[nodiscard]] bool listedGitDirectories() const { return git_ == GitDirectories::enter; }

  // The absolute path of an entry, as text.
  [[nodiscard]] std::string absolute(const TreeEntry& entry) const;
  // Why the entry could not be examined or, for a directory, listed
  // ("lstat <path>: <reason>", "open <path>: <reason>"); null when it could.
  [[nodiscard]] const Error* failure(std::size_t index) const;
  // The entry `name` directly inside the listed directory at `dir` (in
  // either letter case where names ignore it, as the system would open it).
  [[nodiscard]] std::optional<std::size_t> child(std::size_t dir, std::string_view name) const;

  // Calls `visitor` for each entry in walk order; a false answer for a
  // directory skips everything below it.
  void visit(const std::function<bool(std::size_t index, const TreeEntry& entry)>& visitor) const;

 private:
  void list(std::size_t index);

  std::filesystem::path root_;
  std::string rootText_;
  GitDirectories git_ = GitDirectories::skip;
  std::vector<TreeEntry> entries_;
  std::map<std::size_t, Error> failures_;
};

}  // namespace vt::core
