// The one reader of project files: what a hostile project can put where a
// file is expected (links out, FIFOs, sockets, devices, directories, huge
// sparse files) is refused at once with a clear reason, and nothing from
// outside the project is ever read.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/native_files.h"
#include "core/project_files.h"
#include "temp_dir.h"

namespace vt::core {
namespace {

namespace fs = std::filesystem;
using vt::testing::TempDir;

constexpr const char* kOutsideMarker = "OUTSIDE-SECRET-7f3a";

// A project "proj" with a file beside it that nothing may ever read.
class ProjectFilesTest : public ::testing::Test {
 protected:
  ProjectFilesTest() : tmp_("proj") {
    std::ofstream(tmp_.base() / "outside.txt") << kOutsideMarker;
    fs::create_directories(tmp_.base() / "outside-dir");
    std::ofstream(tmp_.base() / "outside-dir" / "f") << kOutsideMarker;
  }
  [[nodiscard]] const fs::path& root() const { return tmp_.path(); }
  // A file of `size` bytes that takes no disk space.
  void sparse(const std::string& rel, std::uintmax_t size) const {
    std::ofstream(root() / rel).close();
    fs::resize_file(root() / rel, size);
  }
  TempDir tmp_;
};

// What a read should come to: the text, or the failure's reason.
struct Want {
  std::string text;
  std::string reason;  // "" for success
};

void expectRead(const ProjectFiles& files, const std::string& rel, std::size_t limit, const Want& want) {
  SCOPED_TRACE(rel);
  const auto started = std::chrono::steady_clock::now();
  auto got = files.readWhole(rel, limit);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << "the read waited";
  if (want.reason.empty()) {
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(*got, want.text);
  } else {
    ASSERT_FALSE(got) << "read: " << *got;
    EXPECT_EQ(got.error().text(), want.reason);
  }
}

TEST_F(ProjectFilesTest, RegularFilesDirectoriesAndSizes) {
  tmp_.write("a.txt", "hello\n");
  tmp_.write("sub/b.txt", "bee");
  tmp_.mkdir("Dockerfile");
  tmp_.write("empty", "");
  sparse("huge", std::uintmax_t{8} << 30);  // 8 GiB, refused unread
  tmp_.write("exact", std::string(1024, 'x'));
  tmp_.write("over", std::string(1025, 'x'));
  struct Case {
    std::string rel;
    Want want;
  };
  const std::vector<Case> cases = {
      {"a.txt", {"hello\n", ""}},
      {"sub/b.txt", {"bee", ""}},
      {"empty", {"", ""}},
      {"exact", {std::string(1024, 'x'), ""}},
      {"over", {"", "larger than 1 KiB"}},
      {"huge", {"", "larger than 1 KiB"}},
      {"Dockerfile", {"", "is a directory"}},
      {"absent", {"", "no such file or directory"}},
      {"a.txt/under-a-file", {"", "no such file or directory"}},
      {"../outside.txt", {"", "../outside.txt is not a path inside the project"}},
      {"/etc/passwd", {"", "/etc/passwd is not a path inside the project"}},
  };
  const ProjectFiles files(root());
  for (const Case& c : cases) expectRead(files, c.rel, 1024, c.want);
  auto absent = files.readWhole("absent", 10);
  ASSERT_FALSE(absent);
  EXPECT_TRUE(absent.error().is(ErrProjectFileAbsent()));
}

TEST_F(ProjectFilesTest, HeadsAreCutAtTheLimit) {
  tmp_.write("long", "0123456789");
  tmp_.write("short", "0123");
  sparse("huge", std::uintmax_t{8} << 30);
  struct Case {
    const char* rel;
    std::string bytes;
    bool more;
  };
  const Case cases[] = {
      {"long", "01234", true},
      {"short", "0123", false},
      {"huge", std::string(5, '\0'), true},
  };
  const ProjectFiles files(root());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rel);
    auto head = files.readHead(c.rel, 5);
    ASSERT_TRUE(head) << head.error().text();
    EXPECT_EQ(head->bytes, c.bytes);
    EXPECT_EQ(head->more, c.more);
  }
  EXPECT_EQ(sizeLimitText(2000), "larger than 2000 bytes");
  EXPECT_EQ(sizeLimitText(4 * 1024 * 1024), "larger than 4 MiB");
}

TEST_F(ProjectFilesTest, LinesAreSplitAndBounded) {
  tmp_.write("f", "one\r\ntwo\n\n" + std::string(70000, 'y') + "\nnever\n");
  tmp_.write("g", "a\nb\nc\nd\n");
  const ProjectFiles files(root());
  struct Case {
    const char* rel;
    std::size_t limit;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      // A line of 64 KiB or more ends the reading.
      {"f", 1 << 20, {"one", "two", ""}},
      // The limit ends it too, even when the file grew after it was opened.
      {"g", 8, {"a", "b", "c", "d"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rel);
    ProjectLineReader r(files.open(c.rel, c.limit));
    ASSERT_TRUE(r.opened());
    std::vector<std::string> got;
    while (auto line = r.next()) got.emplace_back(*line);
    EXPECT_EQ(got, c.lines);
  }
  EXPECT_FALSE(ProjectLineReader(files.open("g", 7)).opened());  // larger than its limit
  EXPECT_FALSE(ProjectLineReader(files.open("absent", 10)).opened());
  ProjectLineReader grown(files.open("g", 8));
  std::ofstream(root() / "g", std::ios::app) << "e\nf\n";
  std::vector<std::string> got;
  while (auto line = grown.next()) got.emplace_back(*line);
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "c", "d"}));
}

#if !defined(_WIN32)  // FIFOs, sockets and links are made on POSIX only

TEST_F(ProjectFilesTest, HostileEntriesAreRefusedWithoutWaiting) {
  tmp_.write("real/package.json", "{\"inside\": true}");
  tmp_.write("a.txt", "inside");
  tmp_.mkdir("sub");
  tmp_.fifo("fifo");
  const std::string socketPath = (root() / "socket").string();
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.size(), sizeof addr.sun_path);
  socketPath.copy(addr.sun_path, socketPath.size());
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  struct Case {
    std::string rel;
    std::string target;  // made a link to this; "" for an entry made above
    Want want;
  };
  const std::string outside = "symbolic link points outside the project root";
  const std::vector<Case> cases = {
      {"environ", "/proc/self/environ", {"", outside}},
      {"abs-outside", (tmp_.base() / "outside.txt").string(), {"", outside}},
      {"rel-outside", "../outside.txt", {"", outside}},
      {"zero", "/dev/zero", {"", outside}},
      {"dir-out", "../outside-dir", {"", ""}},  // the entry itself; read below through it
      // Lands inside here but climbs out of the unpacked archive there.
      {"climbs", "../proj/a.txt", {"", outside}},
      {"dangling", "nowhere", {"", "no such file or directory"}},
      {"loop", "loop", {"", ""}},
      // Links the archive keeps are read as the build will read them.
      {"package.json", "real/package.json", {"{\"inside\": true}", ""}},
      {"sub/up", "../a.txt", {"inside", ""}},
      {"fifo", "", {"", "not a regular file"}},
      {"socket", "", {"", "not a regular file"}},
      {"to-fifo", "fifo", {"", "not a regular file"}},
  };
  for (const Case& c : cases) {
    if (!c.target.empty()) tmp_.symlink(c.target, c.rel);
  }
  const ProjectFiles files(root());
  for (const Case& c : cases) {
    if (c.rel == "dir-out" || c.rel == "loop") continue;
    expectRead(files, c.rel, 1 << 20, c.want);
    auto head = files.readHead(c.rel, 100);
    EXPECT_EQ(head.has_value(), c.want.reason.empty()) << c.rel;
    EXPECT_EQ(ProjectLineReader(files.open(c.rel, 1 << 20)).opened(), c.want.reason.empty()) << c.rel;
  }
  expectRead(files, "dir-out/f", 1 << 20, {"", outside});
  expectRead(files, "loop", 1 << 20,
             {"", "failed to evaluate symlink " + files.root() + "/loop: lstat " + files.root() +
                      "/loop: too many levels of symbolic links"});
  ::close(sock);
}

TEST_F(ProjectFilesTest, LinkTextsAsTheArchiveKeepsThem) {
  tmp_.write("a.txt", "x");
  tmp_.mkdir("d");
  tmp_.symlink(".", "self");
  struct Case {
    const char* rel;
    const char* target;
    bool kept;
  };
  const Case cases[] = {
      {"in", "a.txt", true},
      {"d/up", "../a.txt", true},
      {"abs", "/etc/hostname", false},
      {"climb", "../proj/a.txt", false},
      // Passes as text, but the link on the way climbs out once followed.
      {"d/via-self", "../self/../proj/a.txt", false},
  };
  std::string realRoot;
  ASSERT_TRUE(native::realPath(root().string(), realRoot));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rel);
    tmp_.symlink(c.target, c.rel);
    auto kept = linkTextInProject(root().string(), realRoot, c.rel);
    ASSERT_TRUE(kept) << kept.error().text();
    EXPECT_EQ(kept->has_value(), c.kept);
    if (c.kept) {
      EXPECT_EQ(**kept, c.target);
    }
  }
}

TEST_F(ProjectFilesTest, TheRootMayItselfBeALink) {
  tmp_.write("a.txt", "via the link");
  fs::create_directory_symlink(root(), tmp_.base() / "alias");
  expectRead(ProjectFiles(tmp_.base() / "alias"), "a.txt", 100, {"via the link", ""});
}

#endif

}  // namespace
}  // namespace vt::core
