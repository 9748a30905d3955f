// links: core crypto
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/files.h"
#include "core/line_splitter.h"
#include "core/semver.h"
#include "crypto/crypto.h"
#include "loopback_http.h"
#include "temp_dir.h"
#include "test_platform.h"
#include "update/check.h"
#include "update/install.h"
#include "update/manifest.h"

namespace vt::update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A release host on loopback and a private temporary directory, both set
// before anything reads the service settings.
class ReleaseHost : public ::testing::Environment {
 public:
  void SetUp() override {
    server = std::make_unique<testsupport::LoopbackHttp>();
    vt::testing::setEnv("VT_RELEASES_URL", server->base() + "/releases");
    tmpDir = std::make_unique<vt::testing::TempDir>();
    tmp = tmpDir->path();
    vt::testing::setEnv(vt::testing::kTempDirVariable, tmp.string());
  }
  void TearDown() override {
    server.reset();
    tmpDir.reset();
  }
  static inline std::unique_ptr<testsupport::LoopbackHttp> server;
  static inline std::unique_ptr<vt::testing::TempDir> tmpDir;
  static inline fs::path tmp;
};

const auto* const kReleaseHost = ::testing::AddGlobalTestEnvironment(new ReleaseHost);

std::string readAll(const fs::path& p) { return core::readFile(p).value_or("<missing>"); }

// Each case asks whether `latest` is newer than `current`. A string that does not parse on either
// side gives false rather than an error, as the "latest", "" and "vv0.1" rows show. Build metadata
// after '+' is ignored, so "0.0.24+build.7" equals "0.0.24". One leading 'v' is accepted on either
// side.
TEST(IsNewerVersion, Table) {
  struct Case {
    const char* current;
    const char* latest;
    bool newer;
  };
  const Case cases[] = {
      {"0.0.24", "0.0.25", true},
      {"0.0.24", "0.0.24", false},
      {"0.0.24", "0.0.23", false},
      {"0.0.24", "v0.1", true},
      {"0.0.24", "0.0.25-beta", true},
      {"0.0.25", "0.0.25-beta", false},
      {"0.0.25-beta", "0.0.25", true},
      {"0.0.24", "latest", false},
      {"latest", "0.0.25", false},
      {"0.0.24", "", false},
      {"0.0.24", "0.0.24+build.7", false},
      {"0.0.24+old", "0.0.25+new", true},
      {"1.0.0-alpha", "1.0.0-alpha.1", true},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", true},  // numeric sorts below alphanumeric
      {"1.0.0-beta.2", "1.0.0-beta.11", true},      // numeric identifiers compare as numbers
      {"1.0.0-beta.11", "1.0.0-rc.1", true},
      {"1.0.0-rc.1", "1.0.0", true},
      {"0.0.24", "0.0.024", false},    // leading zeros accepted: equal
      {"0.0.24", "1", true},           // missing numbers count as 0
      {"0.0.24", "1.2.3.4", false},    // too many numbers
      {"0.0.24", "0.0.25-01", false},  // numeric pre-release with leading zero
      {"0.0.24", "0.0.25-", false},
      {"0.0.24", "0.0.25-a..b", false},
      {"0.0.24", "vv0.1", false},
      {"v0.0.24", "0.0.25", true},
  };
  // The loop has no SCOPED_TRACE, so the streamed pair is what names a failing row.
  for (const auto& c : cases) {
    EXPECT_EQ(isNewerVersion(c.current, c.latest), c.newer) << c.current << " -> " << c.latest;
  }
}

TEST(SignedMessage, ExactBytes) {
  struct Case {
    const char* name;
    UpdateManifest manifest;
    std::string expected;
  };
  const Case cases[] = {
      {"sorted assets",
       {"0.0.25", std::map<std::string, std::string>{{"vt-windows-amd64.exe", "bb"}, {"vt-linux-amd64", "aa"}}, "sig"},
       R"({"hashes":{"vt-linux-amd64":"aa","vt-windows-amd64.exe":"bb"},"version":"0.0.25"})"},
      {"null hashes", {"1.0.0", std::nullopt, ""}, R"({"hashes":null,"version":"1.0.0"})"},
      {"empty hashes", {"1.0.0", std::map<std::string, std::string>{}, ""}, R"({"hashes":{},"version":"1.0.0"})"},
      {"html-safe",
       {"1<2>&3", std::map<std::string, std::string>{{"a&b", "<x>"}}, ""},
       R"({"hashes":{"a\u0026b":"\u003cx\u003e"},"version":"1\u003c2\u003e\u00263"})"},
      {"line separators", {"v\u2028\u2029", std::nullopt, ""}, R"({"hashes":null,"version":"v\u2028\u2029"})"},
      {"invalid utf-8", {std::string("v\xff") + "1", std::nullopt, ""}, R"({"hashes":null,"version":"v\ufffd1"})"},
      {"quote and control", {"a\"b\\c\n\x01", std::nullopt, ""}, R"({"hashes":null,"version":"a\"b\\c\n\u0001"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(signedMessage(c.manifest), c.expected) << c.name;
}

// Only the first JSON value is read, so " trailing" is ignored. Key names match without regard to
// case ("Version"). Unknown keys such as "notes" are dropped. A number where a string belongs
// fails the whole decode.
TEST(DecodeManifest, FirstValueAndLenientKeys) {
  auto m = decodeManifest(
      R"({"Version":"0.0.25","hashes":{"vt-linux-amd64":"ab"},"signature":"c2ln","notes":"x"} trailing)");
  ASSERT_TRUE(m) << m.error().text();
  EXPECT_EQ(m->Version, "0.0.25");
  ASSERT_TRUE(m->Hashes);
  EXPECT_EQ(m->Hashes->at("vt-linux-amd64"), "ab");
  EXPECT_EQ(m->Signature, "c2ln");

  auto nullHashes = decodeManifest(R"({"version":"1","hashes":null})");
  ASSERT_TRUE(nullHashes);
  EXPECT_FALSE(nullHashes->Hashes);

  EXPECT_FALSE(decodeManifest("not json"));
  EXPECT_FALSE(decodeManifest(R"({"version":5})"));
}

// Repeated keys, in any case, are applied in order. A later scalar replaces the earlier one: "1"
// then "2" gives "2". A later object merges into the map entry by entry: {a:1,b:1}, then {b:2},
// then {c:3} gives {a:1,b:2,c:3}. The second top-level value is never read.
TEST(DecodeManifest, RepeatedKeysAndTextAsGoReadsThem) {
  auto m = decodeManifest(R"({"version":"1","VERSION":"2","hashes":{"a":"1","b":"1"},"Hashes":{"b":"2"},)"
                          R"("hashes":{"c":"3"}} {"version":"ignored")");
  ASSERT_TRUE(m) << m.error().text();
  EXPECT_EQ(m->Version, "2");
  EXPECT_EQ(m->Hashes, (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}, {"c", "3"}}));

  // A later null clears a map that was already filled.
  auto dropped = decodeManifest(R"({"hashes":{"a":"1"},"HASHES":null})");
  ASSERT_TRUE(dropped);
  EXPECT_FALSE(dropped->Hashes);

  // Invalid UTF-8 is repaired, not refused, so the signature check decides.
  auto repaired = decodeManifest("{\"version\":\"v\xff\"}");
  ASSERT_TRUE(repaired) << repaired.error().text();
  EXPECT_EQ(repaired->Version, "v\xef\xbf\xbd");

  // The valid "version":"1" read first does not save the decode: the mistyped repeat fails it. The
  // error path is reported in lower case.
  auto bad = decodeManifest(R"({"version":"1","Version":2})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "json: cannot unmarshal number into Go struct field .version of type string");
  EXPECT_EQ(decodeManifest("").error().text(), "unexpected end of JSON input");
}

// Three outcomes are kept apart: a signature that is not valid base64 or does not decode to 64
// bytes, a key that is not usable, and a well-formed signature that does not verify.
TEST(VerifyManifest, FormatErrors) {
  UpdateManifest m{"0.0.25", std::nullopt, ""};
  // A 63-byte signature is a format error, not a failed verification.
  m.Signature = std::string(84, 'A');  // 63 bytes of zeros
  auto short63 = VerifyManifestWithKey(m, "OmV5rNtdoRky8EdU6oo7g/XWYebb3IXO+P+2Z7UhqXU=");
  ASSERT_FALSE(short63);
  EXPECT_EQ(short63.error().text(), "invalid manifest signature format");

  m.Signature = "!!!";
  EXPECT_EQ(VerifyManifestWithKey(m, "OmV5rNtdoRky8EdU6oo7g/XWYebb3IXO+P+2Z7UhqXU=").error().text(),
            "invalid manifest signature format");

  // Only the key differs between the two calls below, so the difference between their errors comes
  // from the key.
  m.Signature = std::string(86, 'A') + "==";  // 64 zero bytes
  EXPECT_EQ(VerifyManifestWithKey(m, "AAAA").error().text(), "invalid embedded public key");
  EXPECT_EQ(VerifyManifestWithKey(m, "OmV5rNtdoRky8EdU6oo7g/XWYebb3IXO+P+2Z7UhqXU=").error().text(),
            "cryptographic signature verification failed");
}

// The limit is 8. `collect` marks complete lines with "|" and partial pieces with "~". "a\n\nb"
// gives "a|" and an empty "|" and holds "b". "c\r\n" completes "bc\r", keeping the carriage
// return. "0123456789" pushes the held text past 8 bytes, so it is passed on whole as a partial
// piece. "ab\n" still ends that line as complete. "end" stays held.
TEST(LineSplitter, SplitChunksAndLongLines) {
  std::string out;
  core::LineSplitter splitter(8);
  auto collect = [&](std::string_view text, bool complete) {
    out.append(text);
    out.append(complete ? "|" : "~");
  };
  for (std::string_view chunk : {"a\n\nb", "c\r\n", "0123456789", "ab\nend"}) splitter.feed(chunk, collect);
  EXPECT_EQ(out, "a||bc\r|0123456789~ab|");
  EXPECT_EQ(splitter.pending(), "end");
  EXPECT_FALSE(splitter.midLine());
}

TEST(GetLatestManifest, DeadlineEndsADrippingManifest) {
  // One byte every 100 ms never looks stalled; only the deadline ends it.
  ReleaseHost::server->answer("/releases/manifest.json", {200, {}, " ", 100ms, 1, true});
  // The 5 s bound shows that the 700 ms deadline stopped the read, not the end of the body.
  const auto t0 = std::chrono::steady_clock::now();
  auto m = GetLatestManifest({.deadline = 700ms});
  ASSERT_FALSE(m);
  EXPECT_NE(m.error().text().find("context deadline exceeded"), std::string::npos) << m.error().text();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
}

// The document is 39 bytes, so the paddings give bodies of 39, 256, 257 and 2599 bytes. The cap
// counts the whole body, trailing white space included, and a body of exactly maxBytes is
// accepted.
TEST(GetLatestManifest, SizeCap) {
  const std::string doc = R"({"version":"0.0.25","signature":"c2ln"})";
  struct Case {
    std::size_t padding;  // white space after the document
    bool fits;
  };
  const std::size_t cap = 256;
  const Case cases[] = {{0, true}, {cap - doc.size(), true}, {cap - doc.size() + 1, false}, {10 * cap, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.padding);
    ReleaseHost::server->answer("/releases/manifest.json", {200, {}, doc + std::string(c.padding, ' ')});
    auto m = GetLatestManifest({.maxBytes = cap});
    if (c.fits) {
      ASSERT_TRUE(m) << m.error().text();
      EXPECT_EQ(m->Version, "0.0.25");
    } else {
      ASSERT_FALSE(m);
      EXPECT_EQ(m.error().text(), "manifest larger than 256 bytes");
    }
  }
}

// The hash never matches, so a limit that does not hold ends in "hash
// mismatch" instead of replacing the test's own executable.
TEST(SecureUpdate, DownloadLimits) {
  // The same assetName() keys the manifest entry and the served path. That way SecureUpdate
  // requests exactly the answer registered in the loop.
  const UpdateManifest manifest{"0.0.25", std::map<std::string, std::string>{{assetName(), std::string(64, '0')}}, ""};
  const std::string path = "/releases/" + assetName();
  struct Case {
    const char* name;
    testsupport::Answer answer;
    DownloadLimits limits;
    std::string error;
  };
  // "within limits" serves exactly maxBytes, which passes the size check. It therefore reaches the
  // hash check, whose message carries the digest actually computed for the 5000 'a' bytes.
  const Case cases[] = {
      {"oversized",
       {200, {}, std::string(5000, 'a')},
       {.maxBytes = 1000},
       "failed to download binary: larger than 1000 bytes"},
      {"trickle",
       {200, {}, "0123456789", 100ms, 10, true},
       {.minBytesPerSecond = 1000, .rateWindow = 500ms},
       "transfer too slow: less than 1000 bytes/s over 500ms"},
      {"within limits",
       {200, {}, std::string(5000, 'a')},
       {.maxBytes = 5000},
       "hash mismatch: expected " + std::string(64, '0') + ", got " +
           crypto::hexEncode(crypto::sha256(std::string(5000, 'a')))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReleaseHost::server->answer(path, c.answer);
    const auto t0 = std::chrono::steady_clock::now();
    auto r = SecureUpdate(manifest, c.limits);
    ASSERT_FALSE(r);
    // The check uses find rather than equality, because the error texts may carry prefixes and
    // further detail.
    EXPECT_NE(r.error().text().find(c.error), std::string::npos) << r.error().text();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
    // Every failing case must delete its partial download from the directory that ReleaseHost
    // exported as the temporary directory. The cases share that directory, so it is checked after
    // each one.
    EXPECT_TRUE(fs::is_empty(ReleaseHost::tmp));  // no download left behind
  }
}

// Each test gets its own TempDir holding a 1 MiB source of 'n' bytes and a short target. old() is
// where replaceFile is expected to keep the previous target.
class ReplaceFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(source(), std::ios::binary) << std::string(1 << 20, 'n');
    std::ofstream(target(), std::ios::binary) << "old executable";
  }
  fs::path source() const { return dir_ / "vt-update-1"; }
  fs::path target() const { return dir_ / "vt"; }
  fs::path old() const { return dir_ / "vt.old"; }
  vt::testing::TempDir tmp_;
  // Members initialize in declaration order. tmp_ must stay above dir_, or dir_ would read the
  // path of a TempDir not yet constructed.
  fs::path dir_ = tmp_.path();
};

TEST_F(ReplaceFile, CopiesAndKeepsThePreviousAsOld) {
  ASSERT_TRUE(replaceFile(source(), target()));
  EXPECT_TRUE(readAll(target()) == std::string(1 << 20, 'n')) << fs::file_size(target()) << " bytes at the target";
  EXPECT_EQ(readAll(old()), "old executable");
  // The source was written by ofstream with default permissions, yet the target is expected to end
  // up 0755. On Windows, shownMode turns that into 0666.
  EXPECT_EQ(vt::testing::modeOf(target()) & 0777, vt::testing::shownMode(0755));
}

// A copy that breaks off part-way (here a file-size limit, as a full disk
// would) puts the running executable back in place. Windows has no per-process
// file-size limit to make a write fail part-way.
#if !defined(_WIN32)
TEST_F(ReplaceFile, FailedCopyPutsTheTargetBack) {
  // The soft file-size limit drops to 64 << 10 = 65536 bytes, far below the 1 MiB source, so the
  // copy fails part-way. With SIGXFSZ ignored, going past the limit makes write fail with EFBIG
  // ("File too large") instead of killing the test process.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 64 << 10;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto r = replaceFile(source(), target());
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);

  ASSERT_FALSE(r);
  // The failing write is reported against the target path itself.
  EXPECT_EQ(r.error().text(), "write " + target().string() + ": File too large");
  EXPECT_TRUE(readAll(target()) == "old executable") << fs::file_size(target()) << " bytes at the target";
  // After the rollback, the old contents are back at the target and no vt.old remains beside it.
  EXPECT_FALSE(fs::exists(old()));
}
#endif

// With no source, replaceFile is expected to fail without moving the target, so no vt.old appears.
TEST_F(ReplaceFile, MissingSourceLeavesTheTarget) {
  fs::remove(source());
  ASSERT_FALSE(replaceFile(source(), target()));
  EXPECT_EQ(readAll(target()), "old executable");
  EXPECT_FALSE(fs::exists(old()));
}

}  // namespace
}  // namespace vt::update
