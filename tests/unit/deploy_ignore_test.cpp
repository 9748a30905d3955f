// The archive's pattern rules: shell globs for the extra excludes and the
// gitignore matcher, checked against tables and against git itself.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deploy/glob.h"
#include "deploy/ignore.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using namespace vt::deploy;

namespace {

enum Want { No, Yes, Bad };

struct GlobCase {
  const char* pattern;
  const char* name;
  Want want;
};

TEST(Glob, MatchesLikeGoPathMatch) {
  const GlobCase cases[] = {
      {".vt.json", ".vt.json", Yes},
      {".vt.json", "sub/.vt.json", No},
      {"*", "abc", Yes},
      {"*", "a/b", No},
      {"*.log", "x.log", Yes},
      {"*.log", "dir/x.log", No},
      {"a*b*c", "axxbyyc", Yes},
      {"a*b", "a/b", No},
      {"?", "é", Yes},
      {"??", "é", No},
      {"a?c", "a/c", No},
      {"[a-c]x", "bx", Yes},
      {"[^a-c]x", "dx", Yes},
      {"[^a-c]x", "ax", No},
      {"[\\]]", "]", Yes},
      {"\\*", "*", Yes},
      {"\\*", "x", No},
      {"a[", "a", Bad},
      {"[", "x", Bad},
      {"ab\\", "ab", Bad},
      {"[]", "x", Bad},
      {"[a-]", "a", Bad},
      {"x*[", "y", Bad},  // malformed tail reported even without a match
      {"", "", Yes},
      {"", "a", No},
  };
  for (const auto& c : cases) {
    auto got = globMatch(c.pattern, c.name);
    if (c.want == Bad) {
      ASSERT_FALSE(got) << c.pattern;
      EXPECT_TRUE(got.error().is(errBadPattern()));
      EXPECT_EQ(got.error().text(), "syntax error in pattern");
      EXPECT_FALSE(validateGlob(c.pattern));
    } else {
      ASSERT_TRUE(got) << c.pattern << " " << got.error().text();
      EXPECT_EQ(*got, c.want == Yes) << "pattern '" << c.pattern << "' name '" << c.name << "'";
      EXPECT_TRUE(validateGlob(c.pattern));
    }
  }
}

struct Line {
  const char* dir;  // "" for the root
  const char* text;
};

struct MatchCase {
  std::vector<Line> lines;
  const char* path;
  bool isDir;
  bool excluded;
};

// The patterns of `lines`, matched with letter case (as on Linux) unless
// `ignoreCase` (as on Windows).
IgnoreList listOf(const std::vector<Line>& lines, bool ignoreCase = false) {
  std::vector<IgnorePattern> ps;
  for (const Line& l : lines) {
    const std::vector<std::string> domain = std::string(l.dir).empty() ? std::vector<std::string>{}
                                                                       : vt::core::splitPath(l.dir);
    auto more = parseIgnoreFile(l.text, domain, ignoreCase);
    ps.insert(ps.end(), more.begin(), more.end());
  }
  return IgnoreList(std::move(ps));
}

TEST(Ignore, PatternRules) {
  const MatchCase cases[] = {
      // A name without "/" matches a component at any depth below its directory.
      {{{"", "build"}}, "build", true, true},
      {{{"", "build"}}, "a/b/build", true, true},
      {{{"", "build"}}, "build.txt", false, false},
      // Trailing "/" limits to directories.
      {{{"", "node_modules/"}}, "x/node_modules", true, true},
      {{{"", "node_modules/"}}, "node_modules", false, false},
      {{{"", "logs/"}}, "logs/a.txt", false, true},  // inside a matching directory
      // A pattern belongs to its directory.
      {{{"sub", "*.log"}}, "sub/a.log", false, true},
      {{{"sub", "*.log"}}, "sub/x/b.log", false, true},
      {{{"sub", "*.log"}}, "c.log", false, false},
      {{{"sub", "*.log"}}, "sub", true, false},
      // "/" anchors and matches component by component.
      {{{"", "/dist"}}, "dist", true, true},
      {{{"", "/dist"}}, "a/dist", true, false},
      {{{"", "a/b"}}, "a/b", false, true},
      {{{"", "a/b"}}, "x/a/b", false, false},
      {{{"sub", "/gen"}}, "sub/gen", true, true},
      {{{"sub", "/gen"}}, "sub/x/gen", true, false},
      // "**".
      {{{"", "**/foo"}}, "foo", false, true},
      {{{"", "**/foo"}}, "a/b/foo", false, true},
      {{{"", "a/**/b"}}, "a/b", false, true},
      {{{"", "a/**/b"}}, "a/x/y/b", false, true},
      {{{"", "a/**/b"}}, "a/x/y/c", false, false},
      {{{"", "a/**"}}, "a/x", false, true},
      {{{"", "a/**"}}, "a", true, false},
      {{{"", "a/x**/b"}}, "a/xy/b", false, false},
      // "**" spans any number of components, retrying when a later component fails.
      {{{"", "**/a/b"}}, "a/a/b", false, true},
      {{{"", "**/a/b"}}, "a/b/a/b", false, true},
      {{{"", "**/a/b"}}, "a/x/b", false, false},
      {{{"", "x/**/a/b"}}, "x/a/q/a/b", false, true},
      {{{"", "x/**/a/b"}}, "x/a/q/b", false, false},
      {{{"", "a/**/b/**/c"}}, "a/b/x/b/y/c", false, true},
      // A trailing "/" after "**" still means directories only; what is
      // inside such a directory goes with it.
      {{{"", "d/**/"}}, "d/f", false, false},
      {{{"", "d/**/"}}, "d/sub", true, true},
      {{{"", "d/**/"}}, "d/sub/f", false, true},
      {{{"", "d/**/"}}, "d", true, false},
      {{{"", "**/"}}, "f", false, false},
      {{{"", "**/"}}, "x/sub", true, true},
      {{{"", "*.md\n!docs/**/"}}, "docs/a.md", false, true},
      {{{"", "*.md\n!docs/**/"}}, "docs/s", true, false},
      // Last match wins; "!" re-includes.
      {{{"", "*.txt\n!keep.txt"}}, "keep.txt", false, false},
      {{{"", "*.txt\n!keep.txt"}}, "drop.txt", false, true},
      {{{"", "!keep.txt\n*.txt"}}, "keep.txt", false, true},
      {{{"", "*.txt"}, {"sub", "!a.txt"}}, "sub/a.txt", false, false},
      // A pattern that matches a directory decides for everything below it,
      // "!" included (git would still exclude the file by its own name).
      {{{"", "*.log\n!d"}}, "d/x.log", false, false},
      {{{"", "*.log\n!/d"}}, "d/x.log", false, false},
      {{{"", "*.md\n!docs/**/"}}, "docs/s/b.md", false, false},
      // Trailing spaces, escapes, comments, CRLF.
      {{{"", "foo   "}}, "foo", false, true},
      {{{"", "foo\\ "}}, "foo ", false, true},
      {{{"", "foo\\ "}}, "foo", false, false},
      {{{"", "\\#hash"}}, "#hash", false, true},
      {{{"", "#hash"}}, "#hash", false, false},
      {{{"", "\\!bang"}}, "!bang", false, true},
      {{{"", "crlf\r\n"}}, "crlf", false, true},
      {{{"", "   \n\t\n"}}, "x", false, false},
      // Classes negate with "!" as in git, and with "^".
      {{{"", "[!a]b"}}, "cb", false, true},
      {{{"", "[!a]b"}}, "ab", false, false},
      {{{"", "[!a]b"}}, "!b", false, true},
      {{{"", "x/[^a]b"}}, "x/ab", false, false},
      {{{"", "\\[!a]b"}}, "[!a]b", false, true},
      // Case counts.
      {{{"", "Build"}}, "build", true, false},
      // A malformed glob matches nothing instead of failing the deploy.
      {{{"", "a[\nb"}}, "a[", false, false},
  };
  for (const auto& c : cases) {
    const IgnoreList list = listOf(c.lines);
    EXPECT_EQ(list.excluded(vt::core::splitPath(c.path), c.isDir), c.excluded)
        << "path " << c.path << " first pattern '" << c.lines.front().text << "'";
  }
}

// Where the file system ignores letter case, "build/" is also "Build/", as
// git matches there (core.ignorecase): ASCII letters only.
TEST(Ignore, LetterCaseWhereNamesIgnoreIt) {
  struct Case {
    std::vector<Line> lines;
    const char* path;
    bool isDir;
    bool excludedIgnoringCase;
    bool excludedWithCase;
  };
  const Case cases[] = {
      {{{"", "build/"}}, "Build", true, true, false},
      {{{"", "build/"}}, "src/BUILD", true, true, false},
      {{{"", "/secrets.json"}}, "SECRETS.JSON", false, true, false},
      {{{"", "/secrets.json"}}, "sub/SECRETS.JSON", false, false, false},
      {{{"", "*.LOG"}}, "a.log", false, true, false},
      {{{"", "Dist/**"}}, "dist/x/y", false, true, false},
      {{{"", "[A-C]x"}}, "bx", false, true, false},
      {{{"", "[!a]b"}}, "Ab", false, false, true},
      {{{"", "*.txt\n!Keep.TXT"}}, "KEEP.txt", false, false, true},
      {{{"Sub", "*.env"}}, "Sub/PROD.ENV", false, true, false},
      {{{"Sub", "*.env"}}, "sub/prod.env", false, true, false},
      // Only ASCII letters fold: "É" stays apart from "é".
      {{{"", "caf\xc3\xa9"}}, "CAF\xc3\x89", false, false, false},
      {{{"", "caf\xc3\xa9"}}, "CAF\xc3\xa9", false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("path ") + c.path + " first pattern '" + c.lines.front().text + "'");
    EXPECT_EQ(listOf(c.lines, true).excluded(vt::core::splitPath(c.path), c.isDir), c.excludedIgnoringCase);
    EXPECT_EQ(listOf(c.lines, false).excluded(vt::core::splitPath(c.path), c.isDir), c.excludedWithCase);
  }
  // The file system decides by default: Windows ignores case, Linux does not.
  EXPECT_EQ(parseIgnorePattern("build", {}).ignoreCase, vt::core::native::kNamesIgnoreCase);
  EXPECT_EQ(parseIgnoreFile("build\n", {}).front().ignoreCase, vt::core::native::kNamesIgnoreCase);
}

// ---- cross-check with git ---------------------------------------------

using vt::testing::TempDir;

// Creates any missing parent directories first; binary mode writes the text byte for byte, so no
// newline translation alters the patterns.
void writeFile(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// `git check-ignore -q` exits with status 0 only when the path is ignored, so a nonzero result
// covers both "not ignored" and any failure of the command itself.
bool gitIgnores(const fs::path& repo, const std::string& rel) {
  const std::string cmd = "git -C '" + repo.string() + "' check-ignore -q '" + rel + "'";
  return std::system(cmd.c_str()) == 0;
}

// What the archive walk leaves out: the path, or any directory above it.
bool walkExcludes(const IgnoreList& list, const std::string& rel, bool isDir) {
  // Checks each prefix from the top down. For "a/b/c" it asks about "a" and "a/b" as directories,
  // then "a/b/c" with the caller's isDir. An excluded ancestor therefore hides everything below
  // it, just as the walk never descends into it.
  const auto parts = vt::core::splitPath(rel);
  for (std::size_t n = 1; n <= parts.size(); ++n) {
    const std::vector<std::string> prefix(parts.begin(), parts.begin() + static_cast<long>(n));
    // Every prefix shorter than the full path is a directory on the way down; only the last
    // component takes the caller's flag.
    if (list.excluded(prefix, n < parts.size() || isDir)) return true;
  }
  return false;
}

// Builds a small repository whose ignore files mix negation, anchoring, "**", classes, a nested
// .gitignore and info/exclude. It then requires the archive walk and git to agree on every listed
// file.
TEST(Ignore, AgreesWithGitOnOrdinaryProjects) {
  // The cross-check needs a git binary on PATH; without one the test is skipped rather than
  // failed.
  if (std::system("git --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "git not installed";
  TempDir t;
  const fs::path& r = t.path();
  // A real repository is needed, because check-ignore refuses to answer outside one.
  ASSERT_EQ(std::system(("git init -q '" + r.string() + "'").c_str()), 0);
  writeFile(r / ".gitignore",
            "# deps\nnode_modules/\n*.log\n!important.log\n/dist\nbuild/\ndocs/**/*.tmp\n.env*\n!.env.example\n"
            "coverage\nsecret[0-9].txt\n");
  writeFile(r / "sub/.gitignore", "*.cache\n/local\n!keep.cache\n");
  // git honours info/exclude, so "file.swp" only agrees if the loader reads this file as well.
  writeFile(r / ".git/info/exclude", "*.swp\n");
  // Every entry is a file; the directories above each one are reached through walkExcludes'
  // prefixes.
  const std::vector<std::pair<std::string, bool>> paths = {
      {"node_modules/x.js", false},
      {"web/node_modules/y.js", false},
      {"a.log", false},
      {"important.log", false},
      {"deep/dir/b.log", false},
      {"dist/app.js", false},
      {"src/dist/app.js", false},
      {"build/out.o", false},
      {"docs/a/b/x.tmp", false},
      {"docs/x.tmp", false},
      {"other/x.tmp", false},
      {".env", false},
      {".env.local", false},
      {".env.example", false},
      {"coverage/lcov.info", false},
      {"secret1.txt", false},
      {"secretA.txt", false},
      {"sub/a.cache", false},
      {"sub/keep.cache", false},
      {"sub/local/f", false},
      {"sub/x/local/f", false},
      {"a.cache", false},
      {"file.swp", false},
      {"src/index.js", false},
  };
  // The files are created on disk so the loader walks the same tree that git sees.
  for (const auto& [rel, isDir] : paths) writeFile(r / rel, "x");
  auto list = loadIgnorePatterns(r);
  ASSERT_TRUE(list) << list.error().text();
  for (const auto& [rel, isDir] : paths) {
    // The expectation is whatever git answers, not a fixed value, so a disagreement in either
    // direction fails with the path named.
    EXPECT_EQ(walkExcludes(*list, rel, isDir), gitIgnores(r, rel)) << rel;
  }
}

// Checks which ignore files the loader reads and the directory each one's patterns are tied to.
TEST(Ignore, LoaderSkipsExcludedAndGitDirectories) {
  TempDir t;
  const fs::path& r = t.path();
  writeFile(r / ".gitignore", "vendor/\n");
  writeFile(r / "vendor/.gitignore", "!*\n");        // inside an excluded dir: never read
  writeFile(r / ".git/.gitignore", "everything\n");  // repository metadata: never read
  writeFile(r / "a/.gitignore", "*.o\n");
  writeFile(r / "a/b/.gitignore", "!keep.o\n");
  auto list = loadIgnorePatterns(r);
  ASSERT_TRUE(list) << list.error().text();
  // Three patterns are loaded: "vendor/" from the root, "*.o" from "a" and "!keep.o" from "a/b".
  // The root file comes first, and the files in vendor and .git add nothing.
  ASSERT_EQ(list->patterns().size(), 3u);
  EXPECT_EQ(list->patterns()[1].domain, std::vector<std::string>{"a"});
  EXPECT_EQ(list->patterns()[2].domain, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(list->excluded(vt::core::splitPath("a/x.o"), false));
  EXPECT_FALSE(list->excluded(vt::core::splitPath("a/b/keep.o"), false));
  // Had the .git copy been read, its "everything" line would exclude this path.
  EXPECT_FALSE(list->excluded(vt::core::splitPath("everything"), false));
}

// Each case puts something other than a readable regular file where an ignore file is expected.
// Loading must then fail with a message naming the path relative to the root.
TEST(Ignore, UnreadableIgnoreFileIsAnError) {
  TempDir t("proj");
  // "outside" sits in the base directory, one level above the project root at t.path(). The
  // symlink target "../../outside", resolved from "sub", climbs from sub to the root and then to
  // the base, landing on this file.
  std::ofstream(t.base() / "outside") << "*.log\n";
  struct Case {
    const char* name;
    std::function<void()> setup;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"directory", [&] { fs::create_directories(t.path() / "sub/.gitignore"); },
       "failed to read ignore file sub/.gitignore: is a directory"},
      {"nested exclude file", [&] { fs::create_directories(t.path() / "sub/.git/info/exclude"); },
       "failed to read ignore file sub/.git/info/exclude: is a directory"},
#if !defined(_WIN32)  // no FIFOs or links there
      {"fifo", [&] { t.fifo("sub/.gitignore"); }, "failed to read ignore file sub/.gitignore: not a regular file"},
      {"link out", [&] { t.symlink("../../outside", "sub/.gitignore"); },
       "failed to read ignore file sub/.gitignore: symbolic link points outside the project root"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty root holding only a root .gitignore and an empty "sub", so
    // one case's leftovers cannot cause the next one's error.
    fs::remove_all(t.path());
    writeFile(t.path() / ".gitignore", "*.log\n");
    fs::create_directories(t.path() / "sub");
    c.setup();
    auto list = loadIgnorePatterns(t.path());
    ASSERT_FALSE(list);
    // The whole message is compared, including the relative path and the reason for each kind of
    // entry.
    EXPECT_EQ(list.error().text(), c.want);
  }
  // A link the archive keeps is read like the file it names.
#if !defined(_WIN32)
  fs::remove_all(t.path());
  // The link target lies inside the root, so loading succeeds and the linked file's "*.tmp" is
  // applied to "sub" as if it were sub/.gitignore itself.
  writeFile(t.path() / "shared/ignore", "*.tmp\n");
  fs::create_directories(t.path() / "sub");
  t.symlink("../shared/ignore", "sub/.gitignore");
  auto list = loadIgnorePatterns(t.path());
  ASSERT_TRUE(list) << list.error().text();
  EXPECT_TRUE(list->excluded(vt::core::splitPath("sub/a.tmp"), false));
#endif
}

}  // namespace
