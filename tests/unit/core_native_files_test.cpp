// The path-taking file calls: one POSIX shape on every system, UTF-8 names
// in and out (the wide-character API underneath on Windows).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/native_files.h"
#include "temp_dir.h"

namespace vt::native {
namespace {

namespace fs = std::filesystem;

// The mode a file made with `mode` shows: Windows keeps only the owner's
// write bit (0666 or 0444), and every directory is 0777 there.
#if defined(_WIN32)
constexpr unsigned kWritableFile = 0666;
constexpr unsigned kReadOnlyFile = 0444;
constexpr unsigned kDirectory = 0777;
#else
constexpr unsigned kWritableFile = 0640;
constexpr unsigned kReadOnlyFile = 0444;
constexpr unsigned kDirectory = 0750;
#endif

class NativeFiles : public ::testing::Test {
 protected:
  // UTF-8 text of a path under the test directory.
  [[nodiscard]] std::string at(const std::string& rel) const { return textOfPath(tmp_.path()) + "/" + rel; }
  // Creates `rel` with `content` through openPath, as the callers do.
  void create(const std::string& rel, const std::string& content, unsigned mode = 0640) const {
    const int fd = openPath(at(rel), O_WRONLY | O_CREAT | O_EXCL, mode);
    ASSERT_GE(fd, 0) << rel << ": " << errno;
    EXPECT_EQ(::write(fd, content.data(), static_cast<unsigned>(content.size())), static_cast<int>(content.size()));
    EXPECT_EQ(::close(fd), 0);
  }
  vt::testing::TempDir tmp_;
};

TEST_F(NativeFiles, KindsModesAndSizes) {
  ASSERT_TRUE(makeDirectory(at("dir"), 0750));
  create("plain.txt", "hello\n");
  create("locked.txt", "ro");
  ASSERT_TRUE(changeMode(at("locked.txt"), 0444));
  struct Case {
    const char* rel;
    FileKind kind;
    unsigned mode;
    std::uint64_t size;
  };
  const Case cases[] = {
      {"dir", FileKind::directory, kDirectory, 0},
      {"plain.txt", FileKind::regular, kWritableFile, 6},
      {"locked.txt", FileKind::regular, kReadOnlyFile, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rel);
    for (const bool follow : {true, false}) {
      FileInfo info;
      ASSERT_TRUE(follow ? statPath(at(c.rel), info) : lstatPath(at(c.rel), info)) << errno;
      EXPECT_EQ(info.kind, c.kind);
      EXPECT_EQ(info.mode, c.mode);
      if (c.kind == FileKind::regular) {
        EXPECT_EQ(info.size, c.size);
      }
      // Written just now: within a minute of the clock.
      EXPECT_LT(std::abs(info.mtime - static_cast<std::int64_t>(std::time(nullptr))), 60);
    }
  }
  // A descriptor reports the file it is open on.
  const int fd = openPath(at("plain.txt"), O_RDONLY);
  ASSERT_GE(fd, 0);
  FileInfo byFd;
  ASSERT_TRUE(statDescriptor(fd, byFd));
  EXPECT_EQ(byFd.kind, FileKind::regular);
  EXPECT_EQ(byFd.size, 6u);
  ::close(fd);
  ASSERT_TRUE(changeMode(at("locked.txt"), 0644));  // so the directory can go
}

TEST_F(NativeFiles, BytesAreWrittenAndReadAsGiven) {
  // Binary on every system: no line ends translated, no ^Z end of file.
  const std::string bytes = std::string("a\r\nb\nc\x1a" "d\0e", 10);
  create("bin", bytes);
  const int fd = openPath(at("bin"), O_RDONLY);
  ASSERT_GE(fd, 0);
  char buf[64];
  const auto n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), bytes);
  std::FILE* f = openStream(at("bin"), "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), bytes.size());
  std::fclose(f);
}

TEST_F(NativeFiles, NonAsciiNamesRoundTrip) {
  // Spanish in a directory and a file, and a CJK name; listed in byte order.
  const std::string dir = "d\xc3\xad" "a";                 // día
  const std::string file = dir + "/\xc3\xb1.txt";         // ñ.txt
  const std::string cjk = "\xe6\x97\xa5\xe6\x9c\xac.txt";  // 日本.txt
  ASSERT_TRUE(makeDirectory(at(dir), 0755)) << errno;
  create(file, "n");
  create(cjk, "j");
  create("z.txt", "z");

  auto top = listDirectory(textOfPath(tmp_.path()));
  ASSERT_TRUE(top.has_value()) << top.error().text();
  EXPECT_EQ(*top, (std::vector<std::string>{dir, "z.txt", cjk}));
  auto inner = listDirectory(at(dir));
  ASSERT_TRUE(inner.has_value()) << inner.error().text();
  EXPECT_EQ(*inner, (std::vector<std::string>{"\xc3\xb1.txt"}));

  FileInfo info;
  ASSERT_TRUE(statPath(at(file), info)) << errno;
  EXPECT_EQ(info.kind, FileKind::regular);
  EXPECT_EQ(info.size, 1u);
  std::FILE* f = openStream(at(cjk), "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::fgetc(f), 'j');
  std::fclose(f);

  // The C++ library agrees on the names.
  EXPECT_TRUE(fs::exists(tmp_.path() / pathFromText(dir) / pathFromText("\xc3\xb1.txt")));
  EXPECT_EQ(textOfPath(pathFromText(cjk)), cjk);

  std::string resolved;
  ASSERT_TRUE(realPath(at(file), resolved)) << errno;
  EXPECT_TRUE(resolved.ends_with("/" + file)) << resolved;
  EXPECT_EQ(resolved.find('\\'), std::string::npos) << resolved;

  // An atomic write names its temporary file after the target.
  ASSERT_TRUE(writeFileAtomic(pathFromText(at(cjk)), "again", 0644).has_value());
  EXPECT_EQ(readFile(pathFromText(at(cjk))).value_or(""), "again");

  EXPECT_TRUE(removeFile(at(file)));
  EXPECT_TRUE(removeFile(at(cjk)));
  EXPECT_FALSE(statPath(at(file), info));
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(NativeFiles, MissingPathsGiveENOENT) {
  const std::string missing = at("absent");
  struct Case {
    const char* call;
    std::function<bool(const std::string&)> run;  // true when the call succeeded
  };
  const Case cases[] = {
      {"openPath", [](const std::string& p) { return openPath(p, O_RDONLY) >= 0; }},
      {"statPath", [](const std::string& p) { FileInfo i; return statPath(p, i); }},
      {"lstatPath", [](const std::string& p) { FileInfo i; return lstatPath(p, i); }},
      {"realPath", [](const std::string& p) { std::string t; return realPath(p, t); }},
      {"readLink", [](const std::string& p) { std::string t; return readLink(p, t); }},
      {"removeFile", [](const std::string& p) { return removeFile(p); }},
      {"changeMode", [](const std::string& p) { return changeMode(p, 0600); }},
      {"makeDirectory below it", [](const std::string& p) { return makeDirectory(p + "/sub", 0755); }},
      {"openStream", [](const std::string& p) { return openStream(p, "rb") != nullptr; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    errno = 0;
    EXPECT_FALSE(c.run(missing));
    EXPECT_EQ(errno, ENOENT);
  }
  auto listed = listDirectory(missing);
  ASSERT_FALSE(listed.has_value());
  EXPECT_EQ(listed.error().text(), "open " + missing + ": no such file or directory");
}

TEST_F(NativeFiles, ExistingNamesAreNotReplaced) {
  create("taken", "first");
  errno = 0;
  EXPECT_LT(openPath(at("taken"), O_WRONLY | O_CREAT | O_EXCL, 0600), 0);
  EXPECT_EQ(errno, EEXIST);
  ASSERT_TRUE(makeDirectory(at("d"), 0755));
  errno = 0;
  EXPECT_FALSE(makeDirectory(at("d"), 0755));
  EXPECT_EQ(errno, EEXIST);
}

// Symbolic links where the system makes them (Wine's CreateSymbolicLinkW
// reports success without making one).
TEST_F(NativeFiles, LinksAreReportedAndRead) {
  create("target.txt", "t");
  tmp_.symlink("target.txt", "link");
  FileInfo info;
  if (!lstatPath(at("link"), info)) GTEST_SKIP() << "no symbolic links on this system";
  EXPECT_EQ(info.kind, FileKind::symlink);
  ASSERT_TRUE(statPath(at("link"), info));
  EXPECT_EQ(info.kind, FileKind::regular);
  std::string text;
  ASSERT_TRUE(readLink(at("link"), text)) << errno;
  EXPECT_EQ(text, "target.txt");
  std::string resolved, direct;
  ASSERT_TRUE(realPath(at("link"), resolved));
  ASSERT_TRUE(realPath(at("target.txt"), direct));
  EXPECT_EQ(resolved, direct);
  // A plain file is not a link.
  errno = 0;
  EXPECT_FALSE(readLink(at("target.txt"), text));
  EXPECT_EQ(errno, EINVAL);
}

}  // namespace
}  // namespace vt::native
