/*
 * Walks a directory tree depth first with an explicit stack of Level records, each holding one
 * directory's sorted entry names and the index of the next one to visit. One relative-path string
 * is shared by all levels: it is cut back to the parent's length, extended by each name, then
 * joined to the root. Kinds come from lstat, so a symbolic link is reported but never entered. The
 * visitor's answer decides whether a directory is listed.
 */
#include "scanner/tree_walk.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/native_files.h"

namespace vt::scanner {
namespace {

core::native::FileKind kindOf(const std::filesystem::path& path) {
  core::native::FileInfo info;
  // An entry lstat cannot examine reports as other, so the walk never tries to list it.
  if (!core::native::lstatPath(core::native::textOfPath(path), info)) return core::native::FileKind::other;
  return info.kind;
}

// The entry names of one directory, sorted; empty when it cannot be read.
std::vector<std::string> sortedNames(const std::filesystem::path& dir) {
  auto names = core::native::listDirectory(core::native::textOfPath(dir));
  return names ? std::move(*names) : std::vector<std::string>{};
}

// One open directory on the current path.
struct Level {
  std::vector<std::string> names;
  std::size_t next = 0;
  std::size_t relativeLength;  // length of the directory's relative path
};

std::string lastElement(const std::filesystem::path& root) {
  std::filesystem::path p = root;
  while (p.has_relative_path() && p.filename().empty()) p = p.parent_path();  // "a/b/" names "b"
  std::string name = core::native::textOfPath(p.filename());
  return name.empty() ? core::native::textOfPath(p) : name;
}

}  // namespace

void walkTree(const std::filesystem::path& root, const std::function<bool(const WalkEntry&)>& visit) {
  core::native::FileKind rootKind = kindOf(root);
  std::string rootName = lastElement(root);
  if (!visit(WalkEntry{root, "", rootName, rootKind}) || rootKind != core::native::FileKind::directory) return;

  std::string relative;
  std::filesystem::path path;
  std::vector<Level> stack;
  stack.push_back(Level{sortedNames(root), 0, 0});
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next == level.names.size()) {
      stack.pop_back();
      continue;
    }
    const std::string& name = level.names[level.next++];
    // This cuts the path back to the parent's prefix: with relativeLength 3 for "a/b", after
    // "a/b/c" it gives "a/b", which then becomes "a/b/d".
    relative.resize(level.relativeLength);
    if (!relative.empty()) relative += '/';
    relative += name;
    path = root / core::native::pathFromText(relative);
    core::native::FileKind kind = kindOf(path);
    bool enter = visit(WalkEntry{path, relative, name, kind});
    if (enter && kind == core::native::FileKind::directory) {
      std::vector<std::string> names = sortedNames(path);
      stack.push_back(Level{std::move(names), 0, relative.size()});
    }
  }
}

}  // namespace vt::scanner
