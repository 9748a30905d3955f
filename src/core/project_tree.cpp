/*
 * Walks a project directory once, depth first, into one flat vector: entry 0 is the root with path
 * ".", each directory's descendants follow it directly, and its `end` is the index one past them.
 * Listing and stat failures are kept by entry index instead of stopping the walk, and child and
 * visit use `end` to jump over whole subtrees.
 */
#include "core/project_tree.h"

#include <cerrno>

#include "core/files.h"

namespace vt::core {

std::string_view TreeEntry::name() const {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
}

ProjectTree ProjectTree::walk(const std::filesystem::path& root, GitDirectories git) {
  ProjectTree tree;
  tree.root_ = root;
  tree.rootText_ = native::textOfPath(root);
  tree.git_ = git;
  TreeEntry& top = tree.entries_.emplace_back();
  top.path = ".";
  // The root is followed even when it is a link to the project.
  native::FileInfo info;
  // statPath follows a link at the root, unlike the lstatPath used below it, so a root that is a
  // link is still listed.
  if (native::statPath(tree.rootText_, info)) {
    top.kind = info.kind;
  } else {
    tree.failures_.emplace(0, pathError("lstat", tree.rootText_, errno));
  }
  if (top.kind == native::FileKind::directory) tree.list(0);
  // Set after listing, so the root's range covers every entry.
  tree.entries_[0].end = static_cast<std::uint32_t>(tree.entries_.size());
  return tree;
}

std::string ProjectTree::absolute(const TreeEntry& entry) const {
  return entry.isRoot() ? rootText_ : rootText_ + "/" + entry.path;
}

const Error* ProjectTree::failure(std::size_t index) const {
  const auto it = failures_.find(index);
  return it == failures_.end() ? nullptr : &it->second;
}

// Lists the directory at `index` and, depth first, the directories below it.
void ProjectTree::list(std::size_t index) {
  const std::string dirAbs = absolute(entries_[index]);
  auto listed = native::listDirectoryEntries(dirAbs);
  if (!listed) {
    failures_.emplace(index, listed.error());
    return;
  }
  entries_[index].listed = true;
  const std::string prefix = entries_[index].isRoot() ? std::string() : entries_[index].path + "/";
  for (native::DirEntry& found : *listed) {
    // The index, not the reference e, is used after the recursive list, because growing entries_
    // may move its elements.
    const std::size_t at = entries_.size();
    TreeEntry& e = entries_.emplace_back();
    e.path = prefix + found.name;
    if (found.kind) {
      e.kind = *found.kind;
    } else {
      native::FileInfo info;
      const std::string abs = dirAbs + "/" + found.name;
      if (native::lstatPath(abs, info)) {
        e.kind = info.kind;
      } else {
        failures_.emplace(at, pathError("lstat", abs, errno));
      }
    }
    // A .git directory stays an entry, but its contents are skipped unless git_ is enter.
    if (entries_[at].isDirectory() && (git_ == GitDirectories::enter || found.name != ".git")) list(at);
    entries_[at].end = static_cast<std::uint32_t>(entries_.size());
  }
}

std::optional<std::size_t> ProjectTree::child(std::size_t dir, std::string_view name) const {
  if (dir >= entries_.size()) return std::nullopt;
  const std::string folded = native::asciiLower(name);
  // Hops from each child to the next through its end: if a at 1 holds a/x at 2 and b is at 3, i
  // visits 1, then 3.
  for (std::size_t i = dir + 1; i < entries_[dir].end; i = entries_[i].end) {
    const std::string_view n = entries_[i].name();
    if (native::kNamesIgnoreCase ? native::asciiLower(n) == folded : n == name) return i;
  }
  return std::nullopt;
}

void ProjectTree::visit(const std::function<bool(std::size_t, const TreeEntry&)>& visitor) const {
  for (std::size_t i = 0; i < entries_.size();) {
    const TreeEntry& e = entries_[i];
    const bool enter = visitor(i, e);
    // A false answer for a directory skips its whole subtree.
    i = enter || !e.isDirectory() ? i + 1 : e.end;
  }
}

}  // namespace vt::core
