// A depth-first walk of a directory tree that holds only the entry names of
// the directories on the current path, so its memory does not grow with the
// size of the tree. Symbolic links are reported, never followed, so a link
// loop cannot trap it; entries it cannot examine are skipped.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "core/native_files.h"

namespace vt::scanner {

struct WalkEntry {
  const std::filesystem::path& path;  // the walk's root joined with `relative`
  std::string_view relative;          // "/"-separated, empty for the root
  std::string_view name;              // last element (of the root too)
  // A link is a symlink (never followed); what cannot be examined, other.
  core::native::FileKind kind;
};

// Visits the root, then every entry below it, each directory's entries in
// byte order of their names and a directory before its contents. The
// visitor returns false for a directory that must not be entered.
void walkTree(const std::filesystem::path& root, const std::function<bool(const WalkEntry&)>& visit);

}  // namespace vt::scanner
