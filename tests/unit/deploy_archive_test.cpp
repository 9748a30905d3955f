// links: LibArchive::LibArchive ZLIB::ZLIB
// The build archive read back with libarchive: which entries it holds, their
// headers, and that every failure removes the temporary file. The cases that
// need what only POSIX systems have (symbolic links, a second user, a file-
// size limit, FIFOs, GNU tar) are kept apart, further down.
#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "core/native_files.h"
#include "crypto/crypto.h"
#include "deploy/archive.h"
#include "temp_dir.h"
#include "test_platform.h"

namespace fs = std::filesystem;
using vt::core::ProjectTree;
using vt::deploy::ArchiveContents;
using vt::deploy::ArtifactOptions;
using vt::deploy::ArtifactTarGz;
using vt::deploy::MeasureArtifact;
using vt::deploy::PackedEntry;
using vt::deploy::planArchive;

namespace {

using vt::core::native::pathFromText;
using vt::testing::fileBytes;

#if defined(_WIN32)
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

struct Entry {
  char type = '?';  // 'f', 'd', 'l'
  unsigned mode = 0;
  long long mtime = 0;
  std::string link;
  std::string content;
};

using Listing = std::vector<std::pair<std::string, Entry>>;

// The entry's name as UTF-8.
std::string entryName(archive_entry* e) {
#if defined(_WIN32)
  // libarchive keeps the names there in UTF-16 (its narrow ones are in the
  // ANSI code page, which holds few of them).
  const wchar_t* wide = archive_entry_pathname_w(e);
  EXPECT_NE(wide, nullptr);
  return wide != nullptr ? vt::core::native::textOfPath(fs::path(wide)) : "";
#else
  const char* utf8 = archive_entry_pathname_utf8(e);
  return utf8 != nullptr ? utf8 : archive_entry_pathname(e);
#endif
}

Listing readArchive(const fs::path& p) {
  Listing out;
  std::setlocale(LC_CTYPE, "C.UTF-8");  // pax names are UTF-8
  archive* a = archive_read_new();
  archive_read_support_filter_gzip(a);
  archive_read_support_format_tar(a);
#if defined(_WIN32)
  // The narrow form reads the path in the ANSI code page.
  const int opened = archive_read_open_filename_w(a, p.c_str(), 65536);
#else
  const int opened = archive_read_open_filename(a, p.c_str(), 65536);
#endif
  EXPECT_EQ(opened, ARCHIVE_OK) << archive_error_string(a);
  archive_entry* e = nullptr;
  while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
    Entry x;
    const auto ft = archive_entry_filetype(e);
    x.type = ft == AE_IFDIR ? 'd' : ft == AE_IFLNK ? 'l' : ft == AE_IFREG ? 'f' : '?';
    x.mode = archive_entry_perm(e);
    x.mtime = archive_entry_mtime(e);
    if (const char* l = archive_entry_symlink(e)) x.link = l;
    char buf[8192];
    for (la_ssize_t n; (n = archive_read_data(a, buf, sizeof buf)) > 0;)
      x.content.append(buf, static_cast<std::size_t>(n));
    out.emplace_back(entryName(e), x);
  }
  archive_read_free(a);
  return out;
}

std::vector<std::string> names(const Listing& l) {
  std::vector<std::string> n;
  for (const auto& [name, e] : l) n.push_back(name);
  return n;
}

std::map<std::string, Entry> entriesByName(const Listing& l) { return {l.begin(), l.end()}; }

// Sets the modification time to `micros` past the whole second `seconds`.
void setModified(const fs::path& p, std::int64_t seconds, long micros) {
#if defined(_WIN32)
  HANDLE h = CreateFileW(p.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << p;
  // 100-ns ticks since 1601-01-01.
  const auto ticks = static_cast<std::uint64_t>(seconds * 10000000 + micros * 10 + 116444736000000000LL);
  const FILETIME written{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &written)) << p;
  CloseHandle(h);
#else
  const timeval times[2] = {{seconds, 0}, {seconds, micros}};
  EXPECT_EQ(::utimes(p.c_str(), times), 0) << p;
#endif
}

// Where vt makes its temporary files (Windows: GetTempPathW reads %TMP%,
// set in UTF-16 so that any name comes through).
void pointTempDirectoryAt(const fs::path& dir) {
#if defined(_WIN32)
  ::_wputenv_s(L"TMP", dir.c_str());
#else
  ::setenv("TMPDIR", dir.c_str(), 1);
#endif
}

class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_);
    useTempDirectory(tmp_);
  }
  void useTempDirectory(const fs::path& dir) {
    tmp_ = dir;
    fs::create_directories(tmp_);
    pointTempDirectoryAt(tmp_);
  }
  // `rel` is UTF-8 on every system.
  void write(const std::string& rel, const std::string& text = "x") {
    const fs::path p = root_ / pathFromText(rel);
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  void mkdir(const std::string& rel) { fs::create_directories(root_ / pathFromText(rel)); }
  vt::core::Result<vt::deploy::Artifact> pack(const std::vector<std::string>& excludes = {".vt.json", ".vt.json"}) {
    return ArtifactTarGz(root_, excludes, opts_);
  }
  Listing packOk() {
    auto a = pack();
    EXPECT_TRUE(a) << a.error().text();
    if (!a) return {};
    EXPECT_EQ(a->path.parent_path(), tmp_);
    EXPECT_EQ(a->path.filename().string().rfind("vt-deploy-", 0), 0u);
    auto l = readArchive(a->path);
    fs::remove(a->path);
    return l;
  }
  std::size_t tempFiles() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(tmp_), fs::directory_iterator()));
  }

  vt::testing::TempDir dir_;
  fs::path base_ = dir_.path(), root_ = base_ / "project", tmp_ = base_ / "tmp";
  ArtifactOptions opts_;
};

TEST_F(ArchiveTest, EmptyProjectHoldsOnlyTheRoot) { EXPECT_EQ(names(packOk()), std::vector<std::string>{"."}); }

TEST_F(ArchiveTest, LexicalOrderGitAndRootConfigLeftOut) {
  write(".vt.json", "{}");
  write("sub/.vt.json", "{}");
  write(".git/HEAD", "ref");
  write("sub/.git/config", "x");  // a nested repository's metadata too
#if defined(_WIN32)
  // Names there ignore case: a b.txt would be B.txt again. Byte order
  // still differs from the system's listing, which puts "a" first.
  write("a/z.txt");
  write("B.txt");
  EXPECT_EQ(names(packOk()), (std::vector<std::string>{".", "B.txt", "a", "a/z.txt", "sub", "sub/.vt.json"}));
#else
  write("b.txt");
  write("a/z.txt");
  write("B.txt");
  EXPECT_EQ(names(packOk()), (std::vector<std::string>{".", "B.txt", "a", "a/z.txt", "b.txt", "sub", "sub/.vt.json"}));
#endif
}

// Where names ignore letter case (Windows), ".VT.JSON" is the .vt.json the
// deploy leaves out; elsewhere it is a file of its own.
TEST_F(ArchiveTest, RootConfigInAnotherLetterCase) {
  write(".VT.JSON", "{}");
  write("sub/.Vt.Json", "{}");
  const std::vector<std::string> expected = vt::core::native::kNamesIgnoreCase
                                                ? std::vector<std::string>{".", "sub", "sub/.Vt.Json"}
                                                : std::vector<std::string>{".", ".VT.JSON", "sub", "sub/.Vt.Json"};
  EXPECT_EQ(names(packOk()), expected);
}

TEST_F(ArchiveTest, IgnoreFilesDecideWhatIsPacked) {
  struct Case {
    std::map<std::string, std::string> files;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      // node_modules/ at any depth, only from .gitignore.
      {{{".gitignore", "node_modules/\n"}, {"node_modules/x.js", ""}, {"web/node_modules/y.js", ""}, {"web/i.js", ""}},
       {".", ".gitignore", "web", "web/i.js"}},
      // .dockerignore alone supplies no patterns.
      {{{".dockerignore", "dist\n"}, {"dist/app.js", ""}}, {".", ".dockerignore", "dist", "dist/app.js"}},
      // A pattern belongs to its directory.
      {{{".gitignore", "#none\n"},
        {"sub/.gitignore", "*.log\n"},
        {"sub/a.log", ""},
        {"sub/x/b.log", ""},
        {"c.log", ""}},
       {".", ".gitignore", "c.log", "sub", "sub/.gitignore", "sub/x"}},
      // An excluded directory is skipped whole: no re-include inside it.
      {{{".gitignore", "logs/\n!logs/keep.txt\n"}, {"logs/keep.txt", ""}}, {".", ".gitignore"}},
      // Odd lines: malformed globs, a lone backslash, blanks, trailing spaces.
      {{{".gitignore", "[broken\n\\\n   \n#c\n*.tmp   \n"}, {"a.tmp", ""}, {"[broken", ""}},
       {".", ".gitignore", "[broken"}},
      // "Ignore everything but ..." never drops the project root itself.
      {{{".gitignore", "*\n!*.js\n!.gitignore\n"}, {"app.js", ""}, {"notes.md", ""}}, {".", ".gitignore", "app.js"}},
  };
  for (const auto& c : cases) {
    fs::remove_all(root_);
    fs::create_directories(root_);
    for (const auto& [rel, text] : c.files) write(rel, text);
    EXPECT_EQ(names(packOk()), c.want) << c.files.begin()->first << ": " << c.files.begin()->second;
  }
}

// The permission bits as the system reports them: Windows keeps only a
// read-only flag, so a file shows 0666 or 0444 there and a directory 0777.
TEST_F(ArchiveTest, HeadersCarryTheModesTheSystemReports) {
  struct Case {
    const char* rel;
    bool directory;
    unsigned given;  // by chmod
    unsigned posix;  // in the header
    unsigned windows;
  };
  const Case cases[] = {
      {"run.sh", false, 0751, 0751, 0666},       {"plain.txt", false, 0644, 0644, 0666},
      {"readonly.txt", false, 0444, 0444, 0444}, {"dir", true, 0700, 0700, 0777},
      {"readonly-dir", true, 0555, 0555, 0777},
  };
  for (const Case& c : cases) {
    if (c.directory) {
      mkdir(c.rel);
    } else {
      write(c.rel);
    }
    ASSERT_TRUE(vt::core::native::changeMode(vt::core::native::textOfPath(root_ / c.rel), c.given)) << c.rel;
  }
  auto got = entriesByName(packOk());
  ASSERT_EQ(got.size(), std::size(cases) + 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rel);
    EXPECT_EQ(got[c.rel].type, c.directory ? 'd' : 'f');
    EXPECT_EQ(got[c.rel].mode, kWindows ? c.windows : c.posix);
  }
}

TEST_F(ArchiveTest, HeadersCarryTimesAndContent) {
  write("run.sh", "#!/bin/sh\n");
  write("data.txt", std::string(70000, 'q'));
  mkdir("dir");
  // 1.6 s past a whole second rounds up; 1.4 s rounds down.
  setModified(root_ / "run.sh", 1700000001, 600000);
  setModified(root_ / "data.txt", 1700000001, 400000);
  auto got = entriesByName(packOk());
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got["run.sh"].type, 'f');
  EXPECT_EQ(got["run.sh"].mtime, 1700000002);
  EXPECT_EQ(got["run.sh"].content, "#!/bin/sh\n");
  EXPECT_EQ(got["data.txt"].mtime, 1700000001);
  EXPECT_EQ(got["data.txt"].content, std::string(70000, 'q'));
  EXPECT_EQ(got["dir"].type, 'd');
}

TEST_F(ArchiveTest, NamesThatNeedExtendedHeaders) {
  const std::string longDir(120, 'd');
  const std::string longName = longDir + "/" + std::string(150, 'f');  // too long even for the ustar prefix
  const std::string unicode = "résumé-データ.txt";
  write(longDir + "/short.txt", "s");
  write(longName, "l");
  write(unicode, "u");
  auto got = entriesByName(packOk());
  EXPECT_EQ(got[longDir + "/short.txt"].content, "s");
  EXPECT_EQ(got[longName].content, "l");
  EXPECT_EQ(got[unicode].content, "u");
}

// The archive's names are UTF-8 with "/" between components on every
// system; Windows hands vt UTF-16 names and paths joined with "\".
TEST_F(ArchiveTest, NestedAndNonAsciiNamesPackAsUtf8WithSlashes) {
  struct Case {
    std::map<std::string, std::string> files;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {{{"día/ñ.txt", "ñ"}}, {".", "día", "día/ñ.txt"}},
      {{{"日本.txt", "日本"}}, {".", "日本.txt"}},
      {{{"a/b/c/deep.txt", "d"}, {"a/top.txt", "t"}}, {".", "a", "a/b", "a/b/c", "a/b/c/deep.txt", "a/top.txt"}},
      {{{"Ünï/日本/ñ.md", "u"}}, {".", "Ünï", "Ünï/日本", "Ünï/日本/ñ.md"}},
      // Beyond 16 bits: a surrogate pair in UTF-16.
      {{{"😀/x.txt", "e"}}, {".", "😀", "😀/x.txt"}},
      // The patterns meet the same names.
      {{{".gitignore", "ñ*\n"}, {"ñandú.txt", "x"}, {"día/ñu.txt", "x"}, {"dia.txt", "x"}},
       {".", ".gitignore", "dia.txt", "día"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want.back());
    fs::remove_all(root_);
    fs::create_directories(root_);
    for (const auto& [rel, text] : c.files) write(rel, text);
    std::vector<std::string> reported;
    opts_.onEntry = [&](const PackedEntry& e) { reported.emplace_back(e.path); };
    const Listing l = packOk();
    EXPECT_EQ(names(l), c.want);
    EXPECT_EQ(reported, c.want);  // what a dry run lists
    for (const auto& [name, e] : l) {
      if (e.type == 'f') {
        EXPECT_EQ(e.content, c.files.at(name)) << name;
      }
    }
  }
}

// A Windows user's temporary directory lies in their profile, whose name
// may be anything (C:\Users\José\AppData\Local\Temp).
TEST_F(ArchiveTest, ATemporaryDirectoryWithANonAsciiName) {
  useTempDirectory(base_ / pathFromText("tmp-José-日本"));
  write("a.txt", "a");
  EXPECT_EQ(names(packOk()), (std::vector<std::string>{".", "a.txt"}));
  auto refused = pack({"[unclosed"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(tempFiles(), 0u);
}

TEST_F(ArchiveTest, DigestIsTheFilesSha256) {
  write("a.txt", "hello");
  auto a = pack();
  ASSERT_TRUE(a) << a.error().text();
  EXPECT_EQ(a->digest, vt::crypto::hexEncode(vt::crypto::sha256(fileBytes(a->path))));
  EXPECT_EQ(a->digest.size(), 64u);
  EXPECT_EQ(vt::testing::modeOf(a->path), vt::testing::shownMode(0600));
  // The same tree packs to the same bytes (no time stamp in the gzip header).
  auto b = pack();
  ASSERT_TRUE(b);
  EXPECT_EQ(a->digest, b->digest);
  fs::remove(a->path);
  fs::remove(b->path);
}

// The artifact is the archive's one owner: when it goes, so does the file.
TEST_F(ArchiveTest, TheArtifactOwnsItsFile) {
  write("a.txt", "x");
  fs::path kept;
  {
    auto a = pack();
    ASSERT_TRUE(a) << a.error().text();
    kept = a->path;
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_EQ(tempFiles(), 1u);
  }
  EXPECT_FALSE(fs::exists(kept));
  EXPECT_EQ(tempFiles(), 0u);
}

TEST_F(ArchiveTest, FailuresRemoveTheTemporaryFile) {
  const fs::path outside = base_ / "outside.txt";
  std::ofstream(outside) << "secret";
  struct Case {
    const char* name;
    std::function<void()> setup;
    std::string want;  // expected error text, "<root>" replaced
    std::vector<std::string> excludes = {".vt.json"};
  };
  const std::string r = root_.string();
  const std::vector<Case> cases = {
#if !defined(_WIN32)  // Wine makes no symbolic links
    {"link outside", [&] { fs::create_symlink("../outside.txt", root_ / "escape"); },
     "failed to create archive: security violation (T1027): symlink " + r + "/escape points outside the project root"},
    {"link to parent", [&] { fs::create_symlink("..", root_ / "up"); },
     "failed to create archive: security violation (T1027): symlink " + r + "/up points outside the project root"},
    {"dangling link", [&] { fs::create_symlink("nowhere", root_ / "dangling"); },
     "failed to create archive: failed to evaluate symlink " + r + "/dangling: lstat " + r +
         "/dangling: no such file or directory"},
    {"link loop",
     [&] {
       fs::create_symlink("loop2", root_ / "loop1");
       fs::create_symlink("loop1", root_ / "loop2");
     },
     "failed to create archive: failed to evaluate symlink " + r + "/loop1: lstat " + r +
         "/loop1: too many levels of symbolic links"},
#endif
    {"bad exclude", [] {}, "failed to create archive: syntax error in pattern", {"[unclosed"}},
#if !defined(_WIN32)  // Windows has no FIFOs
    {"fifo", [&] { ::mkfifo((root_ / "pipe").c_str(), 0644); },
     "failed to create archive: cannot archive " + r + "/pipe: not a regular file, directory or symbolic link"},
#endif
  };
  for (const auto& c : cases) {
    fs::remove_all(root_);
    fs::create_directories(root_);
    c.setup();
    auto a = ArtifactTarGz(root_, c.excludes, opts_);
    ASSERT_FALSE(a) << c.name;
    EXPECT_EQ(a.error().text(), c.want) << c.name;
    EXPECT_EQ(tempFiles(), 0u) << c.name;
  }
}

// Packing without the patterns of an ignore file that is there would
// upload what the user excluded: an ignore file that cannot be read stops
// the packing before anything is written, in the real run and the measure.
TEST_F(ArchiveTest, UnreadableIgnoreFileStopsThePacking) {
  std::ofstream(base_ / "outside.txt") << "*.nothing\n";
  struct Case {
    const char* name;
    std::function<void()> setup;
    std::string want;
  };
  const std::vector<Case> cases = {
    {"directory named like one", [&] { mkdir("assets/.gitignore"); },
     "failed to read ignore file assets/.gitignore: is a directory"},
    {"directory as the exclude file", [&] { mkdir(".git/info/exclude"); },
     "failed to read ignore file .git/info/exclude: is a directory"},
    {"huge sparse file",
     [&] {
       write("sub/.gitignore", "");
       fs::resize_file(root_ / "sub/.gitignore", std::uintmax_t{8} << 30);
     },
     "failed to read ignore file sub/.gitignore: larger than 4 MiB"},
#if !defined(_WIN32)  // no FIFOs or links there
    {"fifo", [&] { ::mkfifo((root_ / "sub/.gitignore").c_str(), 0644); },
     "failed to read ignore file sub/.gitignore: not a regular file"},
    {"link out", [&] { fs::create_symlink("../../outside.txt", root_ / "sub/.gitignore"); },
     "failed to read ignore file sub/.gitignore: symbolic link points outside the project root"},
    {"link to a device", [&] { fs::create_symlink("/dev/zero", root_ / "sub/.gitignore"); },
     "failed to read ignore file sub/.gitignore: symbolic link points outside the project root"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_);
    write(".gitignore", "prod-credentials.yml\nbackups/\n");
    write("prod-credentials.yml", "password: hunter2");
    write("backups/users.sql", "INSERT");
    mkdir("sub");
    c.setup();
    auto a = ArtifactTarGz(root_, {".vt.json"}, opts_);
    ASSERT_FALSE(a) << "packed " << a->path;
    EXPECT_EQ(a.error().text(), c.want);
    EXPECT_EQ(tempFiles(), 0u);
    auto m = MeasureArtifact(root_, {".vt.json"}, opts_);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().text(), c.want);
  }
}

// The archive lists the files that call for consent and never asks: the
// deploy asks about them before anything is packed.
TEST_F(ArchiveTest, SensitiveFilesAreListedNotAsked) {
  write(".env", "A=1");
  write(".env.local", "B=2");
  write("keys/server.pem", "k");
  write("id_rsa.pub", "not sensitive");
  write("ignored/id_rsa", "left out");
  write(".gitignore", "ignored/\n");
  const ArchiveContents planned = planArchive(ProjectTree::walk(root_, ProjectTree::GitDirectories::skip),
                                              {".vt.json", ".vt.json"});
  ASSERT_FALSE(planned.failure) << planned.failure->text();
  EXPECT_EQ(planned.sensitive, (std::vector<std::string>{".env", "keys/server.pem"}));
  EXPECT_EQ(names(packOk()), (std::vector<std::string>{".", ".env", ".env.local", ".gitignore", "id_rsa.pub", "keys",
                                                       "keys/server.pem"}));
}

// What the plan saw is checked again when it is packed: an entry whose kind
// changed in between is refused, never followed or waited on.
TEST_F(ArchiveTest, EntriesThatChangeKindAfterThePlanAreRefused) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> change;
    std::string want;
  };
  const std::string r = root_.string();
  const std::vector<Case> cases = {
    {"file became a directory",
     [](const fs::path& p) {
       fs::remove(p);
       fs::create_directory(p);
     },
     "failed to create archive: cannot archive " + r + "/a.txt: it is no longer a regular file"},
#if !defined(_WIN32)
    {"file became a FIFO",
     [](const fs::path& p) {
       fs::remove(p);
       ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0);
     },
     "failed to create archive: cannot archive " + r + "/a.txt: it is no longer a regular file"},
    {"file became a link",
     [](const fs::path& p) {
       fs::remove(p);
       fs::create_symlink("b.txt", p);
     },
     "failed to create archive: cannot archive " + r + "/a.txt: it is no longer a regular file"},
#endif
    {"file went away", [](const fs::path& p) { fs::remove(p); },
     "failed to create archive: open " + r + "/a.txt: no such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_);
    write("a.txt", "one");
    write("b.txt", "two");
    const ArchiveContents planned = planArchive(ProjectTree::walk(root_, ProjectTree::GitDirectories::skip), {});
    c.change(root_ / "a.txt");
    auto a = ArtifactTarGz(planned);
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error().text(), c.want);
    EXPECT_EQ(tempFiles(), 0u);
  }
}

TEST_F(ArchiveTest, UnreadableFileStopsThePacking) {
  write("locked.txt", "x");
  const std::string want = "failed to create archive: open " + root_.string() + "/locked.txt: permission denied";
#if defined(_WIN32)
  // Another program holds it open and shares nothing.
  HANDLE holder = CreateFileW((root_ / "locked.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  auto a = pack();
  CloseHandle(holder);
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().text(), want);
  EXPECT_EQ(tempFiles(), 0u);
#else
  ::chmod((root_ / "locked.txt").c_str(), 0);
  // Root reads everything: check as an unprivileged user in a child.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    for (const fs::path& d : {base_, root_, tmp_}) ::chmod(d.c_str(), 0777);
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    auto a = pack();
    const bool ok = !a && a.error().text() == want && tempFiles() == 0;
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
#endif
}

// Between a file's header and its content: the moment to change the file
// under the packing.
TEST_F(ArchiveTest, AFileThatChangesSizeWhilePackedStopsThePacking) {
  struct Case {
    const char* name;
    std::size_t size;
    long change;  // bytes added (or removed) after the header is written
  };
  const Case cases[] = {
      {"grew by a byte", 100, 1},         {"shrank by a byte", 100, -1},
      {"empty, then not", 0, 1},          {"grew across a block", (1 << 20) - 10, 20},
      {"shrank to nothing", 5000, -5000}, {"unchanged", (1 << 20) + 5, 0},
  };
  const std::string r = root_.string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_);
    const std::string content(c.size, 'e');
    write(".env", content);
    opts_.onFileOpened = [&](std::string_view) {
      fs::resize_file(root_ / ".env", static_cast<std::uintmax_t>(static_cast<long>(c.size) + c.change));
    };
    auto a = pack();
    if (c.change == 0) {
      ASSERT_TRUE(a) << a.error().text();
      const Listing l = readArchive(a->path);
      fs::remove(a->path);
      ASSERT_EQ(l.size(), 2u);
      EXPECT_EQ(l[1].second.content, content);
      continue;
    }
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error().text(), "failed to create archive: file .env changed size while it was being archived");
    EXPECT_EQ(tempFiles(), 0u);
  }
}

}  // namespace

// ---- Measuring without a file, and the dry run's options -------------------

namespace {

struct Seen {
  std::string path;
  char type;
  std::uint64_t size;
  bool operator==(const Seen&) const = default;
};

std::vector<Seen> asSeen(const Listing& l) {
  std::vector<Seen> out;
  for (const auto& [name, e] : l) out.push_back({name, e.type, e.content.size()});
  return out;
}

char typeOf(vt::core::native::FileKind k) {
  return k == vt::core::native::FileKind::directory ? 'd' : k == vt::core::native::FileKind::symlink ? 'l' : 'f';
}

// Each entry's content and modification time (the tree holds no links).
std::map<std::string, std::pair<std::string, fs::file_time_type>> diskState(const fs::path& root) {
  std::map<std::string, std::pair<std::string, fs::file_time_type>> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    out[e.path().string()] = {e.is_regular_file() ? fileBytes(e.path()) : "", fs::last_write_time(e.path())};
  }
  return out;
}

TEST_F(ArchiveTest, MeasureCountsTheArchiveBytesWithoutAFile) {
  write("a.txt", "hello");
  write("sub/deep/b.bin", vt::crypto::randomBytes(300000).value());
  write("logs/x.log", "ignored");
  write(".gitignore", "logs/\n");
#if !defined(_WIN32)  // Wine makes no symbolic links
  fs::create_symlink("a.txt", root_ / "link");
#endif
  std::vector<Seen> entries;
  opts_.onEntry = [&](const PackedEntry& e) { entries.push_back({std::string(e.path), typeOf(e.kind), e.size}); };
  auto m = MeasureArtifact(root_, {".vt.json", ".vt.json"}, opts_);
  ASSERT_TRUE(m) << m.error().text();
  EXPECT_EQ(tempFiles(), 0u);

  opts_.onEntry = nullptr;
  auto a = pack();
  ASSERT_TRUE(a) << a.error().text();
  EXPECT_EQ(m->digest, a->digest);
  EXPECT_EQ(m->compressedBytes, fs::file_size(a->path));
  EXPECT_EQ(entries, asSeen(readArchive(a->path)));
  fs::remove(a->path);
}

TEST_F(ArchiveTest, MeasureReportsWalkErrorsAsPackingDoes) {
#if !defined(_WIN32)  // Wine makes no symbolic links
  fs::create_symlink("../outside", root_ / "escape");
  auto m = MeasureArtifact(root_, {}, opts_);
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().text().rfind("failed to create archive: failed to evaluate symlink ", 0), 0u) << m.error().text();
#endif
  auto bad = MeasureArtifact(root_, {"[unclosed"}, opts_);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text().rfind("failed to create archive: ", 0), 0u);
}

TEST_F(ArchiveTest, OverlayFilesArePackedAsIfWrittenAndTheDiskIsLeftAlone) {
  write("b.txt", "b");
  // Patterns load only when an ignore file is at the root: the overlay's counts.
  write(".git/info/exclude", "secret.txt\n");
  write("secret.txt", "s");
  write("keep.txt", "k");
  EXPECT_EQ(names(packOk()), (std::vector<std::string>{".", "b.txt", "keep.txt", "secret.txt"}));
  opts_.overlay = {{"Dockerfile", "FROM x\n"}, {".dockerignore", "dist\n.env\n"}};
  const auto before = diskState(root_);
  const long long start = ::time(nullptr);
  auto a = pack();
  const long long end = ::time(nullptr) + 1;
  ASSERT_TRUE(a) << a.error().text();
  const Listing l = readArchive(a->path);
  fs::remove(a->path);
  EXPECT_EQ(diskState(root_), before);
  EXPECT_EQ(names(l), (std::vector<std::string>{".", ".dockerignore", "Dockerfile", "b.txt", "keep.txt"}));
  for (const auto& [name, e] : l) {
    if (name != "Dockerfile" && name != ".dockerignore") continue;
    SCOPED_TRACE(name);
    EXPECT_EQ(e.content, opts_.overlay.find(name)->second);
    EXPECT_EQ(e.mode, 0644u);
    EXPECT_GE(e.mtime, start);
    EXPECT_LE(e.mtime, end);
  }

  // A regular file of that name lends its mode; its content is not used.
  write("Dockerfile", "FROM old\n");
  fs::permissions(root_ / "Dockerfile", fs::perms(0640));
  auto b = pack();
  ASSERT_TRUE(b) << b.error().text();
  const Listing again = readArchive(b->path);
  fs::remove(b->path);
  const auto df = std::find_if(again.begin(), again.end(), [](const auto& e) { return e.first == "Dockerfile"; });
  ASSERT_NE(df, again.end());
  EXPECT_EQ(df->second.content, "FROM x\n");
  EXPECT_EQ(df->second.mode, vt::testing::shownMode(0640));
  EXPECT_EQ(std::count_if(again.begin(), again.end(), [](const auto& e) { return e.first == "Dockerfile"; }), 1);
}

}  // namespace

// ---- What needs POSIX means ---------------------------------------------------

#if !defined(_WIN32)  // symbolic links (Wine makes none), a file-size limit, GNU tar
namespace {

TEST_F(ArchiveTest, HeadersCarryLinkTargets) {
  write("data.txt");
  mkdir("dir");
  write(std::string(130, 't'), "t");
  fs::create_symlink("data.txt", root_ / "link");
  fs::create_symlink("dir", root_ / "dirlink");
  fs::create_symlink(std::string(130, 't'), root_ / "longlink");  // a text too long for the ustar field
  auto got = entriesByName(packOk());
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(got["link"].type, 'l');
  EXPECT_EQ(got["link"].link, "data.txt");
  EXPECT_EQ(got["dirlink"].type, 'l');
  EXPECT_EQ(got["dirlink"].link, "dir");
  EXPECT_EQ(got["longlink"].type, 'l');
  EXPECT_EQ(got["longlink"].link, std::string(130, 't'));
}

TEST_F(ArchiveTest, LinksInsideAProjectReachedThroughALinkAreFine) {
  write("real.txt", "r");
  fs::create_symlink("real.txt", root_ / "alias");
  const fs::path via = base_ / "via";
  fs::create_symlink(root_, via);
  auto a = ArtifactTarGz(via, {}, opts_);
  ASSERT_TRUE(a) << a.error().text();
  EXPECT_EQ(names(readArchive(a->path)), (std::vector<std::string>{".", "alias", "real.txt"}));
  fs::remove(a->path);
}

// The platform unpacks the archive somewhere else, so a link is judged by the
// text it stores, read from its own place in the archive, and not only by
// where it happens to land on this disk. Every text below resolves inside
// the project here.
TEST_F(ArchiveTest, LinksJudgedByTheTextTheyStore) {
  struct Case {
    const char* link;    // relative path of the link
    std::string target;  // its text
    bool refused;
  };
  const std::string r = root_.string();
  const std::vector<Case> cases = {
      {"back", "../project/x.txt", true},  // climbs out and comes back by the project's name
      {"sub/back", "../../project/x.txt", true},
      {"dotted", "./../project/x.txt", true},
      {"through", "sub/../../project/x.txt", true},
      {"absolute", r + "/x.txt", true},
      {"absolutedir", r + "/sub", true},
      // A link on the way that lands on the root, then climbs from there.
      {"viaself", "self/../project/x.txt", true},
      // Read as text it climbs out, though deepl -> sub/deep brings it back here.
      {"lexical", "deepl/../../x.txt", true},
      {"sub/up", "../x.txt", false},
      {"sub/deep/up", "../../x.txt", false},
      {"sub/stay", "./../sub/y.txt", false},
      {"roundtrip", "sub/../x.txt", false},
      {"root", "sub/..", false},
      {"plain", "./x.txt", false},
      {"vialink", "subl/../x.txt", false},  // a link to sub, then back to the root
      {"self", ".", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    fs::remove_all(root_);
    write("x.txt");
    write("sub/y.txt");
    mkdir("sub/deep");
    fs::create_symlink("sub", root_ / "subl");
    fs::create_symlink("sub/deep", root_ / "deepl");
    if (std::string_view(c.link) != "self") fs::create_symlink(".", root_ / "self");
    fs::create_symlink(c.target, root_ / c.link);
    auto a = pack();
    if (c.refused) {
      EXPECT_FALSE(a);
      if (a) {
        fs::remove(a->path);
        continue;
      }
      EXPECT_EQ(a.error().text(), "failed to create archive: security violation (T1027): symlink " + r + "/" + c.link +
                                      " points outside the project root");
      EXPECT_EQ(tempFiles(), 0u);
      continue;
    }
    ASSERT_TRUE(a) << a.error().text();
    std::map<std::string, Entry> got;
    for (auto& [n, e] : readArchive(a->path)) got[n] = e;
    fs::remove(a->path);
    EXPECT_EQ(got[c.link].type, 'l');
    EXPECT_EQ(got[c.link].link, c.target);
  }
}

TEST_F(ArchiveTest, WriteFailureWhilePackingIsReported) {
  // A file-size limit makes the archive's writes fail part-way, as a full
  // disk would; run in a child so the limit stays there.
  std::string noise = vt::crypto::randomBytes(1 << 20).value();
  write("noise.bin", noise);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit lim{64 * 1024, 64 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    auto a = ArtifactTarGz(root_, {}, opts_);
    const bool ok = !a && a.error().text().rfind("failed to create archive: write ", 0) == 0 &&
                    a.error().text().find("file too large") != std::string::npos && tempFiles() == 0;
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// ---- Every reader reads the same archive -------------------------------------

// One line per entry, the same whoever reads the archive: kind, name, the
// SHA-256 of the content, the link text.
std::string canonicalLine(char type, const std::string& name, const std::string& content, const std::string& link) {
  return fmt::format("{} {} {} {}\n", type, name, vt::crypto::hexEncode(vt::crypto::sha256(content)), link);
}

std::string canonical(const Listing& l) {
  std::string out;
  for (const auto& [name, e] : l) out += canonicalLine(e.type, name, e.content, e.link);
  return out;
}

// The tar stream inside a gzip file of one or more members; "!" and a reason
// when it is not one.
std::string gunzipAllMembers(const std::string& gz) {
  z_stream zs{};
  if (inflateInit2(&zs, 15 + 16) != Z_OK) return "!init";
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  zs.avail_in = static_cast<uInt>(gz.size());
  std::string out;
  int rc = Z_OK;
  for (;;) {
    char buf[1 << 16];
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    out.append(buf, sizeof buf - zs.avail_out);
    if (rc == Z_STREAM_END && zs.avail_in > 0) {
      rc = inflateReset(&zs);
      continue;
    }
    if (rc != Z_OK) break;
  }
  inflateEnd(&zs);
  return rc == Z_STREAM_END ? out : "!inflate " + std::to_string(rc);
}

// What GNU tar unpacks, walked in the archive's order of names.
std::string readWithGnuTar(const fs::path& archive, const fs::path& into) {
  fs::create_directories(into);
  const std::string cmd = "tar -xzf '" + archive.string() + "' -C '" + into.string() + "'";
  if (std::system(cmd.c_str()) != 0) return "!tar failed";
  const std::string list = (into.parent_path() / "gnu-list.txt").string();
  if (std::system(("tar -tzf '" + archive.string() + "' > '" + list + "'").c_str()) != 0) return "!tar -t failed";
  std::string out;
  std::istringstream names(fileBytes(list));
  for (std::string name; std::getline(names, name);) {
    const fs::path p = into / name;
    if (fs::is_symlink(p)) {
      out += canonicalLine('l', name, "", fs::read_symlink(p).string());
    } else if (fs::is_directory(p)) {
      out += canonicalLine('d', name, "", "");
    } else {
      out += canonicalLine('f', name, fileBytes(p), "");
    }
  }
  return out;
}

// What Python's tarfile reads from the archive (the platform's tools read it
// the same way: as one stream, whatever its members).
std::string readWithPythonTarfile(const fs::path& archive, const fs::path& report) {
  const std::string script =
      "import hashlib, sys, tarfile\n"
      "out = open(sys.argv[2], 'w', encoding='utf-8')\n"
      "with tarfile.open(sys.argv[1], 'r:gz') as t:\n"
      "    for m in t:\n"
      "        data = t.extractfile(m).read() if m.isfile() else b''\n"
      "        kind = 'f' if m.isfile() else 'd' if m.isdir() else 'l' if m.issym() else '?'\n"
      "        out.write(f'{kind} {m.name} {hashlib.sha256(data).hexdigest()} {m.linkname}\\n')\n";
  const fs::path file = report.parent_path() / "read.py";
  std::ofstream(file) << script;
  const std::string cmd = "/usr/bin/python3 '" + file.string() + "' '" + archive.string() + "' '" + report.string() +
                          "'";
  if (std::system(cmd.c_str()) != 0) return "!python3 failed";
  return fileBytes(report);
}

// Every path of the tree with fixed modes and times, deepest first, so that
// setting a file's time leaves its directory's alone.
void fixModesAndTimes(const fs::path& root) {
  std::vector<fs::path> paths;
  for (const auto& e : fs::recursive_directory_iterator(root)) paths.push_back(e.path());
  std::sort(paths.begin(), paths.end(), [](const fs::path& a, const fs::path& b) { return a.string() > b.string(); });
  paths.push_back(root);
  for (const fs::path& p : paths) {
    if (fs::is_symlink(p)) {
      const timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
      EXPECT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
      continue;
    }
    ::chmod(p.c_str(), fs::is_directory(p) ? 0755 : p.extension() == ".sh" ? 0755 : 0644);
    setModified(p, 1700000000, 0);
  }
}

std::string randomBytesOf(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(rng());
  return out;
}

// Words with repeats, the kind of text deflate finds matches in.
std::string sourceText(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string out;
  while (out.size() < size) {
    // One draw after the other: the operands of + have no order of their own.
    const bool more = rng() % 6 != 0;
    const auto value = rng() % 5000;
    out += "  value_" + std::to_string(value) + (more ? " = 1;" : ";\n");
  }
  out.resize(size);
  return out;
}

// The archive of each tree, read by libarchive, GNU tar, Python's tarfile
// and zlib, gives the same entries and bytes, and its tar stream is the one
// this client has always written for the tree.
TEST_F(ArchiveTest, EveryReaderReadsTheSameEntriesAndBytes) {
  if (std::system("tar --version >/dev/null 2>&1 && /usr/bin/python3 -c '' 2>/dev/null") != 0) {
    GTEST_SKIP() << "no tar or python3";
  }
  constexpr std::size_t kMiB = 1 << 20;
  struct Tree {
    const char* name;
    std::function<void()> make;
    const char* tarSha256;  // of the uncompressed tar stream
  };
  const std::vector<Tree> trees = {
      {"empty", [] {}, "37f484c10ebacf2f21efda31bceb2dc061afd17b0b9d1569f766b1b75d791173"},
      {"small files, an empty one and a link",
       [this] {
         write("a.txt", "hello\n");
         write("empty");
         std::ofstream(root_ / "empty", std::ios::trunc).close();
         write("sub/b.js", sourceText(5000, 1));
         write("sub/deep/c.bin", randomBytesOf(3000, 2));
         write("run.sh", "#!/bin/sh\necho hi\n");
         fs::create_symlink("sub/b.js", root_ / "link");
       },
       "e782be54b9a84fd3b3859d6bf43a609844785d949cfc26735077bccf973ed34f"},
      {"several compression blocks: a file across them, many small ones, noise",
       [this] {
         write("big.txt", sourceText(2 * kMiB + 12345, 3));
         for (int i = 0; i < 300; ++i) write("many/f" + std::to_string(i) + ".js", sourceText(7000 + 31 * i, 10 + i));
         write("noise.bin", randomBytesOf(kMiB + 77, 4));
         write("exact.txt", sourceText(kMiB, 5));
       },
       "a5a6a07cc5bcf606044ff0d0b6bbbac0509225f3297489ce3796fa72c9759d4f"},
      {"names that need extended headers",
       [this] {
         write(std::string(120, 'n') + ".txt", "long");
         write(std::string(90, 'd') + "/" + std::string(90, 'e') + "/f.txt", "deep");
         write("caf\xc3\xa9/\xe6\x97\xa5\xe6\x9c\xac.txt", "utf-8");
         fs::create_symlink(std::string(90, 'd') + "/" + std::string(90, 'e') + "/f.txt", root_ / "longlink");
       },
       "3cb122e689b59014eaa759c1421cf6cb4853e5cd72808d1d9cd34538699ddd53"},
  };
  for (const Tree& tree : trees) {
    SCOPED_TRACE(tree.name);
    fs::remove_all(root_);
    fs::create_directories(root_);
    tree.make();
    fixModesAndTimes(root_);
    auto a = pack({});
    ASSERT_TRUE(a) << a.error().text();
    const std::string expected = canonical(readArchive(a->path));
    EXPECT_FALSE(expected.empty());
    const fs::path work = base_ / "read";
    fs::remove_all(work);
    fs::create_directories(work);
    EXPECT_EQ(readWithGnuTar(a->path, work / "gnu"), expected);
    EXPECT_EQ(readWithPythonTarfile(a->path, work / "python.txt"), expected);
    const std::string tar = gunzipAllMembers(fileBytes(a->path));
    EXPECT_EQ(tar.size() % 512, 0u) << tar.substr(0, 40);
    EXPECT_EQ(vt::crypto::hexEncode(vt::crypto::sha256(tar)), tree.tarSha256);
    fs::remove(a->path);
  }
}

TEST_F(ArchiveTest, GnuTarListsTheSameNames) {
  if (std::system("tar --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tar";
  write("sub/f.txt");
  auto a = pack();
  ASSERT_TRUE(a);
  const std::string out = (base_ / "list.txt").string();
  ASSERT_EQ(std::system(("tar -tzf '" + a->path.string() + "' > '" + out + "'").c_str()), 0);
  EXPECT_EQ(fileBytes(out), ".\nsub\nsub/f.txt\n");
  fs::remove(a->path);
}

}  // namespace
#endif  // !_WIN32
