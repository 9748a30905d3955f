#include "scanner/tree_walk.h"

#include <algorithm>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

namespace vt::scanner {
namespace {

EntryKind kindOf(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return EntryKind::Other;
  if (S_ISDIR(st.st_mode)) return EntryKind::Directory;
  if (S_ISREG(st.st_mode)) return EntryKind::RegularFile;
  return EntryKind::Other;
}

// The entry names of one directory, sorted; empty when it cannot be read.
std::vector<std::string> sortedNames(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return names;
  while (const dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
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
  std::string name = p.filename().string();
  return name.empty() ? p.string() : name;
}

}  // namespace

void walkTree(const std::filesystem::path& root, const std::function<bool(const WalkEntry&)>& visit) {
  EntryKind rootKind = kindOf(root);
  std::string rootName = lastElement(root);
  if (!visit(WalkEntry{root, "", rootName, rootKind}) || rootKind != EntryKind::Directory) return;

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
    relative.resize(level.relativeLength);
    if (!relative.empty()) relative += '/';
    relative += name;
    path = root / relative;
    EntryKind kind = kindOf(path);
    bool enter = visit(WalkEntry{path, relative, name, kind});
    if (enter && kind == EntryKind::Directory) {
      std::vector<std::string> names = sortedNames(path);
      stack.push_back(Level{std::move(names), 0, relative.size()});
    }
  }
}

}  // namespace vt::scanner
