// links: LibArchive::LibArchive
#if defined(_WIN32)
#include <gtest/gtest.h>

TEST(IgnoreDifferential, LeftForPosix) {
  GTEST_SKIP() << "it compares with git, which the Windows test environment (Wine) has not";
}
#else
// The archive's ignore decisions against git's: seeded random trees with
// nested .gitignore files are packed by the archive walk and listed by
// `git ls-files --others --exclude-standard` in a repository of the same
// tree, and the two sets of files must be equal. A tree that differs is
// shrunk to the smallest one that still does and printed with the seed.
// VT_IGNORE_DIFF_TREES and VT_IGNORE_DIFF_SEED choose another run.
#include <archive.h>
#include <archive_entry.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deploy/archive.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

using Files = std::set<std::string>;

// A project: its regular files (content "x") and its ignore files, keyed by
// their relative paths (".gitignore", "a/.gitignore", ".git/info/exclude").
struct Tree {
  std::vector<std::string> files;
  std::map<std::string, std::vector<std::string> > ignoreFiles;

  [[nodiscard]] bool needsOwnRepository() const {
    for (const auto& [path, lines] : ignoreFiles) {
      if (path.find(".git/") != std::string::npos) return true;
    }
    return false;
  }
};

void writeFile(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

void materialize(const Tree& t, const fs::path& dir) {
  fs::create_directories(dir);
  for (const std::string& f : t.files) writeFile(dir / f, "x");
  for (const auto& [path, lines] : t.ignoreFiles) {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    writeFile(dir / path, text);
  }
}

// ---- the two sides ---------------------------------------------------------

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

std::string output(const std::string& command, int& status) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    status = -1;
    return out;
  }
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  status = ::pclose(pipe);
  return out;
}

void gitInit(const fs::path& dir) {
  int status = 0;
  output("git init -q --template= " + quoted(dir) + " 2>&1", status);
  ASSERT_EQ(status, 0) << "git init " << dir;
}

// The untracked files git does not ignore, relative to the repository.
Files gitListed(const fs::path& repo) {
  int status = 0;
  const std::string out = output("git -C " + quoted(repo) + " ls-files -z --others --exclude-standard", status);
  EXPECT_EQ(status, 0) << "git ls-files in " << repo;
  Files files;
  std::istringstream in(out);
  for (std::string name; std::getline(in, name, '\0');) files.insert(name);
  return files;
}

// The regular files the archive of `root` holds.
Files packed(const fs::path& root) {
  auto artifact = vt::deploy::ArtifactTarGz(root, {});
  EXPECT_TRUE(artifact) << artifact.error().text();
  if (!artifact) return {};
  Files files;
  archive* a = archive_read_new();
  archive_read_support_filter_gzip(a);
  archive_read_support_format_tar(a);
  EXPECT_EQ(archive_read_open_filename(a, artifact->path.c_str(), 65536), ARCHIVE_OK);
  archive_entry* e = nullptr;
  while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
    if (archive_entry_filetype(e) == AE_IFREG) files.insert(archive_entry_pathname(e));
  }
  archive_read_free(a);
  fs::remove(artifact->path);
  return files;
}

struct Difference {
  Files onlyPacked;  // git ignores them
  Files onlyListed;  // the archive leaves them out
  [[nodiscard]] bool none() const { return onlyPacked.empty() && onlyListed.empty(); }
};

Difference differenceOf(const Files& archive, const Files& git) {
  Difference d;
  for (const auto& f : archive) {
    if (!git.contains(f)) d.onlyPacked.insert(f);
  }
  for (const auto& f : git) {
    if (!archive.contains(f)) d.onlyListed.insert(f);
  }
  return d;
}

// Packs and lists `t` in a fresh repository at `dir`.
Difference compareAlone(const Tree& t, const fs::path& dir) {
  fs::remove_all(dir);
  gitInit(dir);
  materialize(t, dir);
  return differenceOf(packed(dir), gitListed(dir));
}

// ---- generated trees ------------------------------------------------------------

// Directory names never hold a ".", so a "!" pattern whose last component
// keeps a literal "." can name only files: a re-included directory brings
// back everything below it here, where git still tests each file by its own
// name, and that difference is meant.
const std::vector<std::string> kDirs = {"a", "b", "ab", "d", "x"};
const std::vector<std::string> kPlainFiles = {"a", "b", "d", "f"};  // may share a name with a directory
const std::vector<std::string> kDottedFiles = {"a.txt", "b.log", "ab.md", "x.log", "f.txt", ".h.txt"};
// Names a pattern can reach only through an escape.
const std::vector<std::string> kOddFiles = {"#c.txt", "!e.txt", "s "};
const std::vector<std::string> kEscaped = {"\\#c.txt", "\\!e.txt", "s\\ "};

class Generator {
 public:
  Generator(std::uint64_t seed, std::uint64_t index) {
    std::seed_seq seq{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32),
                      static_cast<std::uint32_t>(index), static_cast<std::uint32_t>(index >> 32)};
    rng_.seed(seq);
  }

  // withExclude: the root also gets a .git/info/exclude.
  Tree tree(bool withExclude) {
    Tree t;
    std::set<std::string> dirs;
    for (std::size_t n = 2 + below(9); n > 0; --n) addFile(t, dirs);
    t.ignoreFiles[".gitignore"] = lines(below(5));  // always there, as patterns need it
    for (const std::string& d : dirs) {
      if (chance(35)) t.ignoreFiles[d + "/.gitignore"] = lines(1 + below(4));
    }
    if (withExclude) t.ignoreFiles[".git/info/exclude"] = lines(1 + below(3));
    return t;
  }

 private:
  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  bool chance(std::size_t percent) { return below(100) < percent; }
  const std::string& pick(const std::vector<std::string>& v) { return v[below(v.size())]; }

  void addFile(Tree& t, std::set<std::string>& dirs) {
    std::string path;
    for (std::size_t depth = below(4); depth > 0; --depth) path += pick(kDirs) + "/";
    const std::size_t kind = below(10);
    path += pick(kind < 3 ? kPlainFiles : kind < 9 ? kDottedFiles : kOddFiles);
    // A name is a file or a directory, not both.
    if (dirs.contains(path)) return;
    for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
      const std::string dir = path.substr(0, slash);
      if (std::find(t.files.begin(), t.files.end(), dir) != t.files.end()) return;
    }
    if (std::find(t.files.begin(), t.files.end(), path) != t.files.end()) return;
    for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
      dirs.insert(path.substr(0, slash));
    }
    t.files.push_back(path);
  }

  std::vector<std::string> lines(std::size_t n) {
    std::vector<std::string> out;
    while (out.size() < n) out.push_back(line());
    return out;
  }

  std::string line() {
    const std::size_t r = below(100);
    if (r < 4) return "#" + pick(kDottedFiles);
    if (r < 7) return "";
    if (r < 9) return "   ";
    const bool negated = chance(25);
    std::string p = (negated ? "!" : "") + pattern(negated);
    if (chance(10)) p += std::string(1 + below(2), ' ');
    return p;
  }

  // A name with one part turned into "?", a class or "*"; a "." stays.
  std::string glob(const std::string& name) {
    std::vector<std::size_t> letters;
    for (std::size_t i = 0; i < name.size(); ++i) {
      if (name[i] != '.') letters.push_back(i);
    }
    if (letters.empty()) return name;
    const std::size_t at = letters[below(letters.size())];
    const char c = name[at];
    switch (below(6)) {
      case 0: return name.substr(0, at) + "?" + name.substr(at + 1);
      case 1: {
        static const std::vector<std::string> forms = {"[%b]", "[b%]", "[a-c]", "[^a]", "[!b]", "[d-x]"};
        std::string cls = pick(forms);
        if (const std::size_t pos = cls.find('%'); pos != std::string::npos) cls[pos] = c;
        return name.substr(0, at) + cls + name.substr(at + 1);
      }
      case 2: {
        // "*" for a run of letters that ends at a "." or the end.
        std::size_t end = at;
        while (end < name.size() && name[end] != '.') ++end;
        return name.substr(0, at) + "*" + name.substr(end);
      }
      default: return name;
    }
  }

  std::string dirGlob() { return glob(pick(kDirs)); }

  // The last component; a "!" one names only files.
  std::string last(bool negated) {
    if (chance(8)) return pick(kEscaped);
    if (negated) return glob(pick(kDottedFiles));
    const std::size_t kind = below(4);
    return glob(pick(kind == 0 ? kDirs : kind == 1 ? kPlainFiles : kDottedFiles));
  }

  std::string pattern(bool negated) {
    std::string p;
    switch (below(negated ? 5 : 7)) {
      case 0: {  // no "/": any depth
        p = last(negated);
        if (chance(5) && p.find('*') != std::string::npos) p.insert(p.find('*'), "*");
        break;
      }
      case 1:  // anchored by a leading "/"
        p = "/" + (chance(50) ? dirGlob() + "/" : "") + last(negated);
        break;
      case 2: p = dirGlob() + "/" + (chance(30) ? dirGlob() + "/" : "") + last(negated); break;
      case 3:  // leading "**"
        p = "**/" + (chance(40) ? dirGlob() + "/" : "") + last(negated);
        break;
      case 4:  // "**" in the middle
        p = dirGlob() + "/**/" + (chance(40) ? dirGlob() + "/" : "") + last(negated);
        break;
      case 5:  // trailing "**"
        p = (chance(30) ? dirGlob() + "/" : "") + dirGlob() + "/**";
        break;
      default:  // "**" at both ends, or as the whole pattern
        p = chance(75) ? "**/" + dirGlob() + "/**" : chance(50) ? "/**" : "**";
        break;
    }
    if (chance(25)) p += "/";
    return p;
  }

  std::mt19937_64 rng_;
};

// ---- shrinking and telling -----------------------------------------------

// Drops files, ignore files and pattern lines one at a time while the tree
// still differs. The root's .gitignore stays (possibly empty).
Tree shrink(Tree t, const fs::path& scratch) {
  for (bool smaller = true; smaller;) {
    smaller = false;
    const auto keepIfStillDiffers = [&](Tree candidate) {
      if (compareAlone(candidate, scratch).none()) return false;
      t = std::move(candidate);
      smaller = true;
      return true;
    };
    for (std::size_t i = 0; i < t.files.size();) {
      Tree c = t;
      c.files.erase(c.files.begin() + static_cast<long>(i));
      if (!keepIfStillDiffers(std::move(c))) ++i;
    }
    std::vector<std::string> paths;
    for (const auto& [path, lines] : t.ignoreFiles) paths.push_back(path);
    for (const std::string& path : paths) {
      if (path != ".gitignore") {
        Tree c = t;
        c.ignoreFiles.erase(path);
        if (keepIfStillDiffers(std::move(c))) continue;
      }
      for (std::size_t i = 0; i < t.ignoreFiles[path].size();) {
        Tree c = t;
        auto& lines = c.ignoreFiles[path];
        lines.erase(lines.begin() + static_cast<long>(i));
        if (!keepIfStillDiffers(std::move(c))) ++i;
      }
    }
  }
  return t;
}

std::string describe(const Tree& t, const Difference& d) {
  std::ostringstream s;
  for (const auto& f : t.files) s << "  file '" << f << "'\n";
  for (const auto& [path, lines] : t.ignoreFiles) {
    s << "  " << path << ":\n";
    for (const auto& l : lines) s << "    '" << l << "'\n";
  }
  for (const auto& f : d.onlyPacked) s << "  packed, but git ignores '" << f << "'\n";
  for (const auto& f : d.onlyListed) s << "  left out, but git lists '" << f << "'\n";
  return s.str();
}

std::uint64_t envNumber(const char* name, std::uint64_t fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::stoull(v) : fallback;
}

class IgnoreAgainstGit : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("git --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "git not installed";
    // Only the tree's own ignore files may count on git's side.
    ::setenv("HOME", base_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (base_ / "xdg").c_str(), 1);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    ::setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
    for (const char* v : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_CEILING_DIRECTORIES"}) ::unsetenv(v);
  }
  vt::testing::TempDir dir_;
  fs::path base_ = dir_.path();
};

// Trees that need no .git/info/exclude of their own share one repository,
// each in a directory of its own, where git reads its .gitignore exactly as
// it would at a repository's root; that keeps git runs to one per batch.
TEST_F(IgnoreAgainstGit, RandomTreesPackWhatGitLists) {
  const std::uint64_t seed = envNumber("VT_IGNORE_DIFF_SEED", 16);
  const std::uint64_t trees = envNumber("VT_IGNORE_DIFF_TREES", 250);
  constexpr std::uint64_t kBatch = 250;
  constexpr std::uint64_t kExcludeEvery = 40;
  std::cout << "seed " << seed << ", " << trees << " trees\n";
  std::uint64_t differing = 0;
  std::uint64_t files = 0;    // in the trees that share a repository,
  std::uint64_t ignored = 0;  // and how many of them git ignores
  const auto report = [&](std::uint64_t index, const Tree& t) {
    if (++differing > 3) return;  // the first few are worth shrinking
    const Tree small = shrink(t, base_ / "shrink");
    ADD_FAILURE() << "VT_IGNORE_DIFF_SEED=" << seed << ", tree " << index
                  << " differs from git; the smallest tree that still does:\n"
                  << describe(small, compareAlone(small, base_ / "shrink"));
  };
  for (std::uint64_t start = 0; start < trees; start += kBatch) {
    const fs::path repo = base_ / "batch";
    gitInit(repo);
    std::map<std::string, std::pair<std::uint64_t, Tree> > shared;
    std::map<std::string, Files> archives;
    for (std::uint64_t i = start; i < std::min(trees, start + kBatch); ++i) {
      const Tree t = Generator(seed, i).tree(i % kExcludeEvery == kExcludeEvery - 1);
      if (t.needsOwnRepository()) {
        if (!compareAlone(t, base_ / "alone").none()) report(i, t);
        continue;
      }
      const std::string dir = "t" + std::to_string(i);
      materialize(t, repo / dir);
      archives[dir] = packed(repo / dir);
      shared.emplace(dir, std::make_pair(i, t));
    }
    std::map<std::string, Files> listed;
    for (const std::string& path : gitListed(repo)) {
      const std::size_t slash = path.find('/');
      listed[path.substr(0, slash)].insert(path.substr(slash + 1));
    }
    for (const auto& [dir, tree] : shared) {
      if (!differenceOf(archives[dir], listed[dir]).none()) report(tree.first, tree.second);
      files += tree.second.files.size() + tree.second.ignoreFiles.size();
      ignored += tree.second.files.size() + tree.second.ignoreFiles.size() - listed[dir].size();
    }
    fs::remove_all(repo);
  }
  std::cout << differing << " of " << trees << " trees differ; git ignores " << ignored << " of " << files
            << " files in the shared repositories\n";
  EXPECT_EQ(differing, 0u);
}

// Where the archive parts from git on purpose: each tree is packed as the
// row says, and git lists something else for it.
TEST_F(IgnoreAgainstGit, DeliberateDifferences) {
  struct Case {
    const char* what;
    Tree tree;
    Files packs;
  };
  const Case cases[] = {
      {"a directory re-included by name brings its files back",
       {{"d/x.log"}, {{".gitignore", {"*.log", "!d"}}}},
       {".gitignore", "d/x.log"}},
      {"a re-included directory below \"**\" brings its files back, not files beside it",
       {{"docs/a.md", "docs/s/b.md"}, {{".gitignore", {"*.md", "!docs/**/"}}}},
       {".gitignore", "docs/s/b.md"}},
      {"without an ignore file at the root no patterns are loaded",
       {{"sub/a.log"}, {{"sub/.gitignore", {"*.log"}}}},
       {"sub/.gitignore", "sub/a.log"}},
      {"every directory's .git/info/exclude is read",
       {{"sub/a.log", "sub/b.txt"}, {{".gitignore", {}}, {"sub/.git/info/exclude", {"*.log"}}}},
       {".gitignore", "sub/b.txt"}},
      {"\"**\" mixed with other characters never matches in a pattern with \"/\"",
       {{"a/xy/b"}, {{".gitignore", {"a/x**/b"}}}},
       {".gitignore", "a/xy/b"}},
      {"a line of white space only is blank", {{"\t"}, {{".gitignore", {"\t"}}}}, {".gitignore", "\t"}},
  };
  for (const Case& c : cases) {
    const fs::path dir = base_ / "case";
    fs::remove_all(dir);
    gitInit(dir);
    materialize(c.tree, dir);
    const Files archive = packed(dir);
    EXPECT_EQ(archive, c.packs) << c.what;
    EXPECT_NE(archive, gitListed(dir)) << c.what << ": git now agrees";
  }
}

}  // namespace
#endif  // !_WIN32
