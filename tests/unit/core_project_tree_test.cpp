// The one walk of a project: order, kinds without following links, what it
// leaves unlisted, and the failures it keeps for the filters that care.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/project_tree.h"
#include "temp_dir.h"

namespace vt::core {
namespace {

namespace fs = std::filesystem;
using native::FileKind;
using vt::testing::TempDir;

// Creates missing parent directories first, so a nested path can be written in one call. The
// stream is a temporary, so it is flushed and closed at the end of the statement, before the walk
// that follows reads the tree.
void write(const fs::path& p, const std::string& text = "x") {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Keeps the tree's own order, so comparing against an expected vector checks the order of entries
// as well as which entries are present.
std::vector<std::string> paths(const ProjectTree& t) {
  std::vector<std::string> out;
  for (const TreeEntry& e : t.entries()) out.push_back(e.path);
  return out;
}

// The layout mixes a file at the top, a nested directory pair and two .git directories, one at the
// top and one under sub. This shows that byte order puts ".git" before "a" and that the
// GitDirectories choice applies at any depth.
class ProjectTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write(root() / "b.txt");
    write(root() / "a" / "z.ts");
    write(root() / "a" / "y" / "x.js");
    write(root() / ".git" / "HEAD");
    write(root() / "sub" / ".git" / "config");
  }
  const fs::path& root() const { return dir_.path(); }
  TempDir dir_;
};

TEST_F(ProjectTreeTest, RootFirstThenDepthFirstInByteOrder) {
  struct Case {
    ProjectTree::GitDirectories git;
    std::vector<std::string> want;
  };
  // With skip, both .git directories are still entries but nothing inside them is listed. With
  // enter, HEAD and config appear directly after their directory, as depth-first order requires.
  const std::vector<Case> cases = {
      {ProjectTree::GitDirectories::skip, {".", ".git", "a", "a/y", "a/y/x.js", "a/z.ts", "b.txt", "sub", "sub/.git"}},
      {ProjectTree::GitDirectories::enter,
       {".", ".git", ".git/HEAD", "a", "a/y", "a/y/x.js", "a/z.ts", "b.txt", "sub", "sub/.git", "sub/.git/config"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.git == ProjectTree::GitDirectories::enter ? "enter" : "skip");
    const ProjectTree t = ProjectTree::walk(root(), c.git);
    EXPECT_EQ(paths(t), c.want);
    // Each entry's end closes its subtree, and .git is listed only when asked.
    const auto& e = t.entries();
    // The root's end is one past the last index, so its subtree spans the whole vector.
    EXPECT_EQ(e.front().end, e.size());
    const auto git = t.child(0, ".git");
    ASSERT_TRUE(git);
    EXPECT_EQ(e[*git].listed, c.git == ProjectTree::GitDirectories::enter);
    const auto a = t.child(0, "a");
    ASSERT_TRUE(a);
    // end is the index just past a subtree. With skip, "a" is at index 2 and its subtree occupies
    // 3 to 5, so end is 6, which is "b.txt". With enter, "a" is at 3, its subtree ends at 6 and
    // end is 7, again "b.txt".
    EXPECT_EQ(e[e[*a].end].path, "b.txt");
    EXPECT_FALSE(t.child(0, "missing"));
    // absolute joins the root text, a forward slash and the entry's relative path.
    EXPECT_EQ(t.absolute(e[*a]), t.rootText() + "/a");
  }
}

// A false return prunes only what lies below the entry; the entry itself is still reported. name()
// is the last path component, so the test for ".git" also refuses "sub/.git", and
// "sub/.git/config" is never seen.
TEST_F(ProjectTreeTest, VisitSkipsWhatLiesBelowARefusedDirectory) {
  const ProjectTree t = ProjectTree::walk(root(), ProjectTree::GitDirectories::enter);
  std::vector<std::string> seen;
  t.visit([&](std::size_t, const TreeEntry& e) {
    seen.push_back(e.path);
    return e.name() != "a" && e.name() != ".git";
  });
  EXPECT_EQ(seen, (std::vector<std::string>{".", ".git", "a", "b.txt", "sub", "sub/.git"}));
}

#if !defined(_WIN32)  // links, FIFOs and permissions
TEST_F(ProjectTreeTest, KindsOfTheEntriesThemselvesAndFailuresKept) {
  // The kind reported is the link's own, never its target's, so this link to a directory counts as
  // symlink rather than directory. A dangling link is still listed.
  fs::create_directory_symlink(root() / "a", root() / "link-to-dir");
  fs::create_symlink("nowhere", root() / "dangling");
  ASSERT_EQ(::mkfifo((root() / "fifo").c_str(), 0644), 0);
  write(root() / "closed" / "inside");
  ::chmod((root() / "closed").c_str(), 0);
  const ProjectTree t = ProjectTree::walk(root(), ProjectTree::GitDirectories::skip);
  const std::vector<std::pair<std::string, FileKind>> kinds = {
      {"link-to-dir", FileKind::symlink}, {"dangling", FileKind::symlink}, {"fifo", FileKind::other},
      {"b.txt", FileKind::regular},       {"a", FileKind::directory},      {"closed", FileKind::directory},
  };
  for (const auto& [name, kind] : kinds) {
    SCOPED_TRACE(name);
    const auto at = t.child(0, name);
    ASSERT_TRUE(at);
    EXPECT_EQ(t.entries()[*at].kind, kind);
  }
  // A link is never entered.
  EXPECT_FALSE(t.entries()[*t.child(0, "link-to-dir")].listed);
  const std::size_t closed = *t.child(0, "closed");
  if (::geteuid() != 0) {  // root lists it anyway
    EXPECT_FALSE(t.entries()[closed].listed);
    ASSERT_NE(t.failure(closed), nullptr);
    // A failure's text is the operation, the absolute path and the lower-case errno text.
    EXPECT_EQ(t.failure(closed)->text(), "open " + t.absolute(t.entries()[closed]) + ": permission denied");
  }
  ::chmod((root() / "closed").c_str(), 0755);
  EXPECT_EQ(t.failure(0), nullptr);
}

// A root that is itself a link is followed, and entries are named relative to it, so "f" rather
// than "real/f". A missing root still yields the "." entry, and its failure holds the lstat error.
TEST(ProjectTree, ARootLinkIsFollowedAndAMissingRootIsAFailure) {
  TempDir dir;
  write(dir.path() / "real" / "f");
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "via");
  const ProjectTree linked = ProjectTree::walk(dir.path() / "via", ProjectTree::GitDirectories::skip);
  EXPECT_EQ(paths(linked), (std::vector<std::string>{".", "f"}));

  const ProjectTree missing = ProjectTree::walk(dir.path() / "gone", ProjectTree::GitDirectories::skip);
  EXPECT_EQ(paths(missing), std::vector<std::string>{"."});
  ASSERT_NE(missing.failure(0), nullptr);
  EXPECT_EQ(missing.failure(0)->text(), "lstat " + (dir.path() / "gone").string() + ": no such file or directory");
}
#endif

}  // namespace
}  // namespace vt::core
