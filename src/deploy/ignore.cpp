// Gitignore matching the way the archive applies it: a pattern without "/"
// matches any single component below its directory; a pattern with "/" is
// matched component by component from its directory (a leading "/" only
// anchors it) and also covers everything below what it matched; "**" as a
// whole component spans any number of components, and as the last one
// everything below the prefix (not the prefix itself); a trailing "/" asks
// for a directory, whatever comes before it.
#include "deploy/ignore.h"

#include <algorithm>

#include "core/files.h"
#include "core/native_files.h"
#include "core/project_files.h"
#include "deploy/glob.h"

namespace vt::deploy {
namespace {

constexpr std::string_view kAnyDirs = "**";

bool componentMatches(const IgnorePattern& p, std::string_view pattern, std::string_view name) {
  auto m = p.ignoreCase ? globMatch(pattern, core::native::asciiLower(name)) : globMatch(pattern, name);
  return m && *m;  // a malformed pattern matches nothing
}

bool simpleNameMatch(const IgnorePattern& p, const std::vector<std::string>& path, std::size_t from, bool isDir) {
  for (std::size_t i = from; i < path.size(); ++i) {
    if (!componentMatches(p, p.components.front(), path[i])) continue;
    if (p.dirOnly && !isDir && i == path.size() - 1) return false;
    return true;
  }
  return false;
}

// Whether the pattern, from path component `at` on, matches the path or a
// directory above it. reach[k] says the components so far can end just
// before path[k]; "**" therefore tries every span, and a later component
// that fails after one span does not rule out the others.
bool componentwiseMatch(const IgnorePattern& p, const std::vector<std::string>& path, std::size_t at, bool isDir) {
  const std::size_t n = path.size();
  char small[32];
  std::vector<char> large;
  char* reach = small;
  if (n + 1 > sizeof small) {
    large.resize(n + 1);
    reach = large.data();
  }
  std::fill(reach, reach + n + 1, 0);
  reach[at] = 1;
  for (std::size_t i = 0; i < p.components.size(); ++i) {
    const std::string& comp = p.components[i];
    if (comp.empty()) continue;
    if (comp == kAnyDirs) {
      // Any number of components in the middle; at the end at least one,
      // since "a/**" covers what is below "a", not "a" itself.
      const bool last = i + 1 == p.components.size();
      bool before = false;
      for (std::size_t k = 0; k <= n; ++k) {
        const bool here = reach[k] != 0;
        reach[k] = before || (here && !last);
        before = before || here;
      }
      continue;
    }
    if (comp.find(kAnyDirs) != std::string::npos) return false;
    for (std::size_t k = n; k > 0; --k) reach[k] = reach[k - 1] && componentMatches(p, comp, path[k - 1]);
    reach[0] = 0;
  }
  // What the pattern matched ends before path[k]: a directory unless it is
  // the whole path.
  for (std::size_t k = at + 1; k <= n; ++k) {
    if (reach[k] && (k < n || isDir || !p.dirOnly)) return true;
  }
  return false;
}

// Gitignore classes are negated with "!" as well as "^"; the glob matcher
// knows only "^".
std::string negateClassesWithCaret(std::string comp) {
  bool inClass = false;
  for (std::size_t i = 0; i < comp.size(); ++i) {
    if (comp[i] == '\\') {
      ++i;
    } else if (!inClass && comp[i] == '[') {
      inClass = true;
      if (i + 1 < comp.size() && comp[i + 1] == '!') comp[i + 1] = '^';
    } else if (inClass && comp[i] == ']') {
      inClass = false;
    }
  }
  return comp;
}

// Drops trailing spaces that are not escaped by an odd run of backslashes.
std::string_view trimTrailingSpaces(std::string_view s) {
  while (!s.empty() && s.back() == ' ') {
    std::size_t slashes = 0;
    for (std::size_t i = s.size() - 1; i > 0 && s[i - 1] == '\\'; --i) ++slashes;
    if (slashes % 2 == 1) break;
    s.remove_suffix(1);
  }
  return s;
}

}  // namespace

IgnoreMatch IgnorePattern::match(const std::vector<std::string>& path, bool isDir) const {
  if (path.size() <= domain.size()) return IgnoreMatch::None;
  for (std::size_t i = 0; i < domain.size(); ++i) {
    if (ignoreCase ? core::native::asciiLower(path[i]) != core::native::asciiLower(domain[i]) : path[i] != domain[i])
      return IgnoreMatch::None;
  }
  const bool hit = anchored ? componentwiseMatch(*this, path, domain.size(), isDir)
                            : simpleNameMatch(*this, path, domain.size(), isDir);
  if (!hit) return IgnoreMatch::None;
  return negate ? IgnoreMatch::Include : IgnoreMatch::Exclude;
}

IgnorePattern parseIgnorePattern(std::string_view line, const std::vector<std::string>& domain, bool ignoreCase) {
  IgnorePattern p;
  p.domain = domain;
  p.ignoreCase = ignoreCase;
  if (!line.empty() && line.front() == '!') {
    p.negate = true;
    line.remove_prefix(1);
  }
  line = trimTrailingSpaces(line);
  if (!line.empty() && line.back() == '/') {
    p.dirOnly = true;
    line.remove_suffix(1);
  }
  p.anchored = line.find('/') != std::string_view::npos;
  p.components = core::splitPath(line);
  for (std::string& comp : p.components) {
    comp = negateClassesWithCaret(std::move(comp));
    if (ignoreCase) comp = core::native::asciiLower(comp);
  }
  return p;
}

std::vector<IgnorePattern> parseIgnoreFile(std::string_view text, const std::vector<std::string>& domain,
                                           bool ignoreCase) {
  constexpr std::size_t kMaxLine = 64 * 1024;
  std::vector<IgnorePattern> out;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.size() >= kMaxLine) break;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line.front() == '#') continue;
    if (line.find_first_not_of(" \t\r\v\f") == std::string_view::npos) continue;
    out.push_back(parseIgnorePattern(line, domain, ignoreCase));
  }
  return out;
}

bool lastMatchExcludes(const std::vector<IgnorePattern>& patterns, const std::vector<std::string>& path, bool isDir) {
  for (auto it = patterns.rbegin(); it != patterns.rend(); ++it) {
    const IgnoreMatch m = it->match(path, isDir);
    if (m != IgnoreMatch::None) return m == IgnoreMatch::Exclude;
  }
  return false;
}

bool IgnoreList::excluded(const std::vector<std::string>& path, bool isDir) const {
  return lastMatchExcludes(patterns_, path, isDir);
}

namespace {

// Git itself reads ignore files of any size; past this one is no list of
// patterns but something else named like one.
constexpr std::size_t kIgnoreFileLimit = 4 * 1024 * 1024;

// Whether the listed directory at `dir` holds `name` (in either letter case
// where names ignore it); an unlisted one may, so it is tried.
bool mayHold(const core::ProjectTree& tree, std::size_t dir, std::string_view name) {
  return !tree.entries()[dir].listed || tree.child(dir, name).has_value();
}

class PatternLoader {
 public:
  explicit PatternLoader(const core::ProjectTree& tree) : tree_(tree), files_(tree.root()) {}

  // The patterns of the directory at `index` and of the directories below
  // it that the patterns so far leave in.
  core::Result<void> load(std::size_t index) {
    const core::TreeEntry& dir = tree_.entries()[index];
    const std::string prefix = dir.isRoot() ? std::string() : dir.path + "/";
    if (mayHold(tree_, index, ".git")) VT_TRY(readFile(prefix + ".git/info/exclude"));
    if (mayHold(tree_, index, ".gitignore")) VT_TRY(readFile(prefix + ".gitignore"));
    // A directory that cannot be listed is left to the archive, which
    // packs nothing without listing it and reports it there.
    const auto& entries = tree_.entries();
    for (std::size_t i = index + 1; i < dir.end; i = entries[i].end) {
      const core::TreeEntry& e = entries[i];
      if (!e.isDirectory() || e.name() == ".git") continue;
      domain_.emplace_back(e.name());
      core::Result<void> r = lastMatchExcludes(patterns_, domain_, true) ? core::Result<void>{} : load(i);
      domain_.pop_back();
      if (!r) return r;
    }
    return {};
  }

  [[nodiscard]] std::vector<IgnorePattern> take() { return std::move(patterns_); }

 private:
  // A missing file is fine; one that is there and cannot be read stops
  // the deploy: packing without its patterns would upload what it excludes.
  core::Result<void> readFile(const std::string& rel) {
    auto text = files_.readWhole(rel, kIgnoreFileLimit);
    if (!text) {
      if (text.error().is(core::ErrProjectFileAbsent())) return {};
      return core::fail(core::Error::wrap(fmt::format("failed to read ignore file {}", rel), text.error()));
    }
    auto more = parseIgnoreFile(*text, domain_);
    patterns_.insert(patterns_.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    return {};
  }

  const core::ProjectTree& tree_;
  core::ProjectFiles files_;
  std::vector<std::string> domain_;
  std::vector<IgnorePattern> patterns_;
};

}  // namespace

core::Result<IgnoreList> loadIgnorePatterns(const std::filesystem::path& root) {
  return loadIgnorePatterns(core::ProjectTree::walk(root, core::ProjectTree::GitDirectories::skip));
}

core::Result<IgnoreList> loadIgnorePatterns(const core::ProjectTree& tree) {
  if (!tree.entries().front().isDirectory()) return IgnoreList();
  PatternLoader loader(tree);
  VT_TRY(loader.load(0));
  return IgnoreList(loader.take());
}

}  // namespace vt::deploy
