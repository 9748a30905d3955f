// The path-taking file calls: one POSIX shape on every system, UTF-8 names
// in and out (the wide-character API underneath on Windows).
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
// After windows.h.
#include <winioctl.h>
#endif
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/native_files.h"
#include "temp_dir.h"

namespace vt::core::native {
namespace {

namespace fs = std::filesystem;

// The mode a file made with `mode` shows: Windows keeps only the owner's
// write bit (0666 or 0444), and every directory is 0777 there.
#if defined(_WIN32)
constexpr unsigned kWritableFile = 0666;
constexpr unsigned kReadOnlyFile = 0444;
constexpr unsigned kDirectory = 0777;
constexpr bool kDevicesByName = true;
#else
constexpr bool kDevicesByName = false;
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

// The names Windows takes for devices, whatever follows a dot.
TEST(DeviceNames, ReservedNamesInAnyCaseWithOrWithoutExtension) {
  struct Case {
    const char* name;
    bool device;
  };
  const Case cases[] = {
      {"CON", true},        {"con", true},         {"Nul", true},    {"AUX", true},      {"prn", true},
      {"COM1", true},       {"com9", true},        {"LPT1", true},   {"lPt9", true},     {"CON.txt", true},
      {"nul.tar.gz", true}, {"Com1.log", true},    {"NUL  ", true},  {"aux .c", true},   {"CON.", true},
      {"COM0", false},      {"LPT0", false},       {"COM10", false}, {"CONSOLE", false}, {"CON_", false},
      {"xCON", false},      {".con", false},       {"", false},      {"LPT", false},     {"CO", false},
      {" CON", false},      {"n\xc3\xbal", false}, {"COMa", false},  {"c0n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isDeviceName(c.name), c.device);
  }
}

// Files and directories named like devices are kept apart on Windows (and
// opening one reads the file, never the console); elsewhere they are what
// they are.
TEST_F(NativeFiles, DeviceNamedEntries) {
  // Removed by the long form whatever the test's outcome: the C++ library's
  // own calls, which the temporary directory's clean-up makes, would reach
  // the devices instead.
  struct AtEnd {
    std::function<void()> run;
    ~AtEnd() { run(); }
  } removed{[this] {
    for (const char* rel : {"CON", "nul.txt", "Aux/inside.txt"}) (void)removeFile(at(rel));
#if defined(_WIN32)
    RemoveDirectoryW((L"\\\\?\\" + pathFromText(at("Aux")).make_preferred().native()).c_str());
#endif
  }};
  create("CON", "not the console");
  create("nul.txt", "n");
  ASSERT_TRUE(makeDirectory(at("Aux"), 0755)) << errno;
  create("Aux/inside.txt", "i");
  struct Case {
    const char* rel;
    FileKind elsewhere;
  };
  for (const Case c : {Case{"CON", FileKind::regular}, Case{"nul.txt", FileKind::regular},
                       Case{"Aux", FileKind::directory}, Case{"Aux/inside.txt", FileKind::regular}}) {
    SCOPED_TRACE(c.rel);
    const std::string_view rel = c.rel;
    const bool named = isDeviceName(rel.substr(rel.rfind('/') + 1));
    const FileKind want = kDevicesByName && named ? FileKind::deviceName : c.elsewhere;
    FileInfo info;
    ASSERT_TRUE(lstatPath(at(c.rel), info)) << errno;
    EXPECT_EQ(info.kind, want);
    ASSERT_TRUE(statPath(at(c.rel), info)) << errno;
    EXPECT_EQ(info.kind, want);
  }
  std::FILE* f = openStream(at("CON"), "rb");
  ASSERT_NE(f, nullptr);
  char buf[32];
  EXPECT_EQ(std::string(buf, std::fread(buf, 1, sizeof buf, f)), "not the console");
  std::fclose(f);
  auto names = listDirectory(textOfPath(tmp_.path()));
  ASSERT_TRUE(names.has_value());
  EXPECT_EQ(*names, (std::vector<std::string>{"Aux", "CON", "nul.txt"}));
}

// Every call takes paths past the 260 characters Windows once stopped at:
// a project's deep node_modules tree reaches them.
TEST_F(NativeFiles, PathsPastTheOldLimit) {
  std::string rel;
  const std::string part(40, 'd');
  while (at(rel).size() < 320) {
    rel += (rel.empty() ? "" : "/") + part;
    ASSERT_TRUE(makeDirectory(at(rel), 0755)) << at(rel).size() << ": " << errno;
  }
  const std::string file = rel + "/deep \xc3\xb8.txt";
  ASSERT_GT(at(file).size(), 300u);
  create(file, "deep");
  FileInfo info;
  ASSERT_TRUE(lstatPath(at(file), info)) << errno;
  EXPECT_EQ(info.kind, FileKind::regular);
  EXPECT_EQ(info.size, 4u);
  ASSERT_TRUE(statPath(at(rel), info)) << errno;
  EXPECT_EQ(info.kind, FileKind::directory);
  auto names = listDirectory(at(rel));
  ASSERT_TRUE(names.has_value()) << names.error().text();
  EXPECT_EQ(*names, std::vector<std::string>{"deep \xc3\xb8.txt"});
  std::string real;
  ASSERT_TRUE(realPath(at(file), real)) << errno;
  EXPECT_TRUE(real.ends_with(rel + "/deep \xc3\xb8.txt")) << real;
  // "." and ".." inside a long path mean what they say.
  ASSERT_TRUE(lstatPath(at(rel + "/./../" + part + "/deep \xc3\xb8.txt"), info)) << errno;
  ASSERT_TRUE(changeMode(at(file), 0444)) << errno;
  ASSERT_TRUE(changeMode(at(file), 0644)) << errno;
  ASSERT_TRUE(renamePath(at(file), at(rel + "/moved.txt"))) << errno;
  std::FILE* f = openStream(at(rel + "/moved.txt"), "rb");
  ASSERT_NE(f, nullptr);
  char buf[8];
  EXPECT_EQ(std::string(buf, std::fread(buf, 1, sizeof buf, f)), "deep");
  std::fclose(f);
  EXPECT_TRUE(removeFile(at(rel + "/moved.txt"))) << errno;
  errno = 0;
  EXPECT_FALSE(lstatPath(at(rel + "/moved.txt"), info));
  EXPECT_EQ(errno, ENOENT);
}

// A relative path starts at the current directory, "." and ".." included
// (Windows is given the long form of the full path).
TEST_F(NativeFiles, RelativePathsStartAtTheCurrentDirectory) {
  ASSERT_TRUE(makeDirectory(at("sub"), 0755));
  create("sub/rel.txt", "r");
  const fs::path before = fs::current_path();
  fs::current_path(tmp_.path() / "sub");
  FileInfo info;
  const bool plain = lstatPath("rel.txt", info);
  const bool dotted = statPath("./../sub/rel.txt", info);
  const int fd = openPath("new.txt", O_WRONLY | O_CREAT | O_EXCL, 0644);
  fs::current_path(before);
  EXPECT_TRUE(plain);
  EXPECT_TRUE(dotted);
  EXPECT_EQ(info.size, 1u);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_TRUE(lstatPath(at("sub/new.txt"), info));
}

TEST_F(NativeFiles, RenameReplacesTheTarget) {
  create("from", "new");
  create("to", "old");
  ASSERT_TRUE(renamePath(at("from"), at("to"))) << errno;
  std::FILE* f = openStream(at("to"), "rb");
  ASSERT_NE(f, nullptr);
  char buf[8];
  EXPECT_EQ(std::string(buf, std::fread(buf, 1, sizeof buf, f)), "new");
  std::fclose(f);
  FileInfo info;
  EXPECT_FALSE(lstatPath(at("from"), info));
}

#if defined(_WIN32)

// FSCTL_GET_REPARSE_POINT's answer for a link: the tag, the name offsets,
// a symbolic link's flags, then the substitute and print names.
std::string reparseData(unsigned long tag, std::wstring_view substitute, std::wstring_view print,
                        std::optional<unsigned long> flags) {
  std::string out;
  auto put = [&out](const void* p, std::size_t n) { out.append(static_cast<const char*>(p), n); };
  const auto u16 = [](std::size_t n) { return static_cast<USHORT>(n); };
  const ULONG t = tag;
  const USHORT namesBytes = u16((substitute.size() + print.size()) * sizeof(WCHAR));
  const USHORT dataLength = u16(8 + (flags ? 4 : 0) + namesBytes);
  const USHORT reserved = 0;
  const USHORT offsets[4] = {0, u16(substitute.size() * sizeof(WCHAR)), u16(substitute.size() * sizeof(WCHAR)),
                             u16(print.size() * sizeof(WCHAR))};
  put(&t, sizeof t);
  put(&dataLength, sizeof dataLength);
  put(&reserved, sizeof reserved);
  put(offsets, sizeof offsets);
  if (flags) {
    const ULONG f = *flags;
    put(&f, sizeof f);
  }
  put(substitute.data(), substitute.size() * sizeof(WCHAR));
  put(print.data(), print.size() * sizeof(WCHAR));
  return out;
}

constexpr unsigned long kCloudTag = 0x9000601AUL;  // IO_REPARSE_TAG_CLOUD_6: a OneDrive placeholder
constexpr unsigned long kDedupTag = 0x80000013UL;  // IO_REPARSE_TAG_DEDUP

// A junction is a link to its substitute name; cloud placeholders and other
// reparse points are no links at all.
TEST(ReparseData, LinksAndWhereTheyLead) {
  struct Case {
    const char* what;
    std::string data;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"relative symbolic link", reparseData(IO_REPARSE_TAG_SYMLINK, L"..\\x", L"..\\x", 1), "../x"},
      {"absolute symbolic link", reparseData(IO_REPARSE_TAG_SYMLINK, L"\\??\\C:\\t", L"C:\\t", 0), "/C:/t"},
      {"symbolic link without a print name", reparseData(IO_REPARSE_TAG_SYMLINK, L"\\??\\C:\\t", L"", 0), "/C:/t"},
      {"junction", reparseData(IO_REPARSE_TAG_MOUNT_POINT, L"\\??\\C:\\Users\\Zo\u00eb", L"C:\\Users\\Zo\u00eb", {}),
       "/C:/Users/Zo\xc3\xab"},
      {"junction, substitute name only", reparseData(IO_REPARSE_TAG_MOUNT_POINT, L"\\??\\D:\\", L"", {}), "/D:/"},
      {"junction to a share", reparseData(IO_REPARSE_TAG_MOUNT_POINT, L"\\??\\UNC\\srv\\share\\d", L"", {}),
       "//srv/share/d"},
      {"cloud placeholder", reparseData(kCloudTag, L"x", L"x", {}), std::nullopt},
      {"deduplicated file", reparseData(kDedupTag, L"x", L"x", {}), std::nullopt},
      {"no data", "", std::nullopt},
      {"cut header", reparseData(IO_REPARSE_TAG_MOUNT_POINT, L"\\??\\C:\\t", L"", {}).substr(0, 10), std::nullopt},
      {"names cut short", reparseData(IO_REPARSE_TAG_MOUNT_POINT, L"\\??\\C:\\target", L"", {}).substr(0, 24),
       std::nullopt},
      {"empty junction", reparseData(IO_REPARSE_TAG_MOUNT_POINT, L"", L"", {}), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(linkTextOfReparseData(c.data), c.text);
  }
  EXPECT_TRUE(isLinkTag(IO_REPARSE_TAG_SYMLINK));
  EXPECT_TRUE(isLinkTag(IO_REPARSE_TAG_MOUNT_POINT));
  EXPECT_FALSE(isLinkTag(kCloudTag));
  EXPECT_FALSE(isLinkTag(kDedupTag));
}

// A junction made the way mklink /J makes one, where the system can.
TEST_F(NativeFiles, JunctionsAreLinks) {
  ASSERT_TRUE(makeDirectory(at("outside"), 0755));
  create("outside/secret.txt", "s");
  ASSERT_TRUE(makeDirectory(at("j"), 0755));
  std::wstring target = L"\\??\\" + std::filesystem::absolute(pathFromText(at("outside"))).make_preferred().wstring();
  const std::string data = reparseData(IO_REPARSE_TAG_MOUNT_POINT, target, L"", {});
  HANDLE h = CreateFileW(pathFromText(at("j")).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD ignored = 0;
  const BOOL made = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, const_cast<char*>(data.data()),
                                    static_cast<DWORD>(data.size()), nullptr, 0, &ignored, nullptr);
  const DWORD error = GetLastError();
  CloseHandle(h);
  if (!made) GTEST_SKIP() << "this system makes no junction (error " << error << ")";
  FileInfo info;
  ASSERT_TRUE(lstatPath(at("j"), info)) << errno;
  EXPECT_EQ(info.kind, FileKind::symlink);
  ASSERT_TRUE(statPath(at("j"), info)) << errno;
  EXPECT_EQ(info.kind, FileKind::directory);
  std::string text;
  ASSERT_TRUE(readLink(at("j"), text)) << errno;
  EXPECT_TRUE(text.starts_with("/") && text.ends_with("/outside")) << text;
  RemoveDirectoryW(pathFromText(at("j")).c_str());
}

#endif

}  // namespace
}  // namespace vt::core::native
