/*
 * Exercises the credential store from key derivation through sealing, locking, reserved saves and
 * the stored machine id, then the token record's JSON form, HTTP answer decoding and error
 * wrapping. File tests run under the AuthFiles fixture, which points XDG_CONFIG_HOME at a fresh
 * temporary directory so each test starts from an empty configuration tree. Sealed records are
 * checked by reading the raw bytes back, unsealing them with the key from getEncryptionKey(), and
 * comparing them with the indented JSON that toJSON and encodeIndent produce. The request tests
 * run a loopback HTTP server to check that refusal bodies are quoted only up to a limit and that
 * oversized answers are rejected.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>
#include <thread>
#include <optional>

#include "auth/client.h"
#include "auth/config.h"
#include "auth/protect.h"
#include "auth/records.h"
#include "auth/request.h"
#include "auth/token.h"
#include "core/files.h"
#include "core/quoted_text.h"
#include "crypto/crypto.h"
#include "json/encode.h"
#include "json/parse.h"
#include "loopback_http.h"
#include "os/os.h"
#include "temp_dir.h"
#include "test_platform.h"

namespace vt::auth {
namespace {

namespace fs = std::filesystem;

// A private configuration directory for each test.
class AuthFiles : public ::testing::Test {
 protected:
  // SetUp runs before each test body, so every path the code under test derives from
  // XDG_CONFIG_HOME lands inside the temporary directory.
  void SetUp() override { vt::testing::setEnv("XDG_CONFIG_HOME", dir_.string()); }

  // The credential file's place under the temporary config root; writeCredentials creates its
  // parent directories first so a test can plant arbitrary bytes there.
  fs::path credentialFile() const { return dir_ / "vantora" / "cli" / "nhost" / "config.json"; }
  void writeCredentials(std::string_view bytes) const {
    fs::create_directories(credentialFile().parent_path());
    std::ofstream(credentialFile(), std::ios::binary) << bytes;
  }
  // A missing or unreadable file reads as the literal "<missing>", so a comparison fails visibly
  // instead of matching an empty record.
  std::string readCredentials() const { return core::readFile(credentialFile()).value_or("<missing>"); }
  // Masks to the permission bits so that file-type bits reported by modeOf do not take part in
  // comparisons with shownMode.
  static unsigned mode(const fs::path& p) { return vt::testing::modeOf(p) & 0777; }

  // tmp_ must stay declared before dir_: members initialise in declaration order, and dir_ copies
  // tmp_'s path.
  vt::testing::TempDir tmp_;
  fs::path dir_ = tmp_.path();
};

// Pins deriveKey to a digest computed outside this code base, so any change to the derivation
// shows up here.
TEST(KeyDerivation, MatchesIndependentComputation) {
  // sha256(hex(hmac_sha256(key=machine id, msg="vantora-cli"))), from Python's hashlib.
  EXPECT_EQ(crypto::hexEncode(deriveKey("0123456789abcdef0123456789abcdef")),
            "3681c727a2cac1e0bc402a33e74fb3ce3b69c973ef86e1d340d2469848504239");
}

// Two seals of the same text must differ, and each must unseal back to the input. The size pins
// the layout: the 7-byte marker plus 12 + 16 bytes of fixed overhead around a body as long as the
// plain text, which makes 52 bytes for this 17-byte record.
TEST(ProtectedForm, LayoutFreshNonceAndVerification) {
  const std::string key = deriveKey("machine-a");
  const std::string plain = "{\n  \"token\": {}\n}";
  auto a = protectBytes(key, plain);
  auto b = protectBytes(key, plain);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->substr(0, 7), "VT_ENC:");
  EXPECT_EQ(a->size(), 7 + 12 + plain.size() + 16);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(unprotectBytes(key, *a).value_or(""), plain);

  EXPECT_FALSE(unprotectBytes(deriveKey("machine-b"), *a));        // another machine
  // Dropping the last byte must fail verification rather than yield a shorter plain text.
  EXPECT_FALSE(unprotectBytes(key, a->substr(0, a->size() - 1)));  // cut
  // Five bytes after the marker are fewer than the fixed overhead, so this cannot unseal.
  EXPECT_FALSE(unprotectBytes(key, "VT_ENC:short"));
  // isProtected looks only for the full marker prefix: the bare marker counts, but the marker
  // without its colon does not.
  EXPECT_TRUE(isProtected("VT_ENC:"));
  EXPECT_FALSE(isProtected("VT_ENC"));
}

// A sealed manager, as the credential file's: the record is sealed on disk
// and opened in memory only.
ConfigManager<TokenConfig> sealedManager(const fs::path& path) {
  // machineSealed makes Save write sealed bytes and Load unseal them; the empty TokenConfig is
  // what Load hands back when it fails.
  return ConfigManager<TokenConfig>::New(path, core::log::logger(), TokenConfig{}, AtRest::machineSealed);
}

// Gives the JSON a manager would have written unsealed. The refresh token is derived from the
// access token so that the two fields differ.
std::string plainRecord(std::string_view accessToken) {
  TokenConfig cfg;
  cfg.Token.AccessToken = accessToken;
  cfg.Token.RefreshToken = "rt-" + std::string(accessToken);
  return json::encodeIndent(toJSON(cfg));
}

// A record with this access token, saved by `mgr`.
TokenConfig saveRecord(const ConfigManager<TokenConfig>& mgr, std::string_view accessToken) {
  TokenConfig cfg;
  cfg.Token.AccessToken = accessToken;
  EXPECT_TRUE(mgr.Save(cfg));
  return cfg;
}

// The raw file must carry the marker and never contain the token text. It must unseal with the key
// from getEncryptionKey() to exactly the record's indented JSON, and it must be readable only by
// its owner.
TEST_F(AuthFiles, SealedRecordIsNeverPlainOnDiskAndReadsBack) {
  const fs::path path = dir_ / "nhost" / "config.json";
  auto mgr = sealedManager(path);
  const TokenConfig cfg = saveRecord(mgr, "at-secret");
  const std::string onDisk = *core::readFile(path);
  ASSERT_TRUE(isProtected(onDisk));
  EXPECT_EQ(onDisk.find("at-secret"), std::string::npos);
  EXPECT_EQ(*unprotectBytes(*getEncryptionKey(), onDisk), json::encodeIndent(toJSON(cfg)));
  EXPECT_EQ(mode(path), vt::testing::shownMode(0600));
  // Load unseals in memory; the byte comparison at the end proves it did not rewrite the file.
  auto [back, err] = mgr.Load();
  ASSERT_FALSE(err) << err->text();
  EXPECT_EQ(back.Token.AccessToken, "at-secret");
  EXPECT_EQ(*core::readFile(path), onDisk);  // reading leaves a sealed file as it is
}

// A record written in plain form is migrated: the first Load returns its contents and rewrites the
// file sealed. The sealed body is the original JSON byte for byte, and the file gets owner-only
// permissions.
TEST_F(AuthFiles, PlainRecordFoundOnDiskIsSealedOnFirstRead) {
  const fs::path path = dir_ / "nhost" / "config.json";
  fs::create_directories(path.parent_path());
  const std::string plain = plainRecord("at-old-version");
  std::ofstream(path, std::ios::binary) << plain;
  auto [cfg, err] = sealedManager(path).Load();
  ASSERT_FALSE(err) << err->text();
  EXPECT_EQ(cfg.Token.AccessToken, "at-old-version");
  const std::string now = *core::readFile(path);
  ASSERT_TRUE(isProtected(now));
  EXPECT_EQ(*unprotectBytes(*getEncryptionKey(), now), plain);
  EXPECT_EQ(mode(path), vt::testing::shownMode(0600));
}

// Nothing that cannot be opened is rewritten or lost: the parser refuses it
// (as the platform's decoder would refuse the sealed bytes) and the file
// stays as it was.
TEST_F(AuthFiles, FilesThatCannotBeOpenedAreLeftAlone) {
  const fs::path path = dir_ / "nhost" / "config.json";
  fs::create_directories(path.parent_path());
  // Sealed with a key derived from a different machine id, so the local key cannot open it.
  auto foreign = protectBytes(deriveKey("some-other-machine"), plainRecord("at-x"));
  ASSERT_TRUE(foreign);
  struct Case {
    const char* name;
    std::string bytes;
    std::string parseError;
  } cases[] = {
      {"another machine", *foreign, "invalid character 'V' looking for beginning of value"},
      {"marker on plain text", "VT_ENC:{\"token\":{}}", "invalid character 'V' looking for beginning of value"},
      {"marker only", "VT_ENC:", "invalid character 'V' looking for beginning of value"},
      {"empty", "", "unexpected end of JSON input"},
  };
  // Bytes that carry the marker but cannot be unsealed reach the JSON parser unchanged, which is
  // why three cases fail on the leading 'V'.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
    // Each case builds a fresh manager over the rewritten file.
    auto [cfg, err] = sealedManager(path).Load();
    // Every case must fail with the parser's message, return the empty default record and leave
    // the bytes on disk untouched.
    ASSERT_TRUE(err);
    EXPECT_EQ(err->text(), c.parseError);
    EXPECT_TRUE(cfg.Token.AccessToken.empty());
    EXPECT_EQ(*core::readFile(path), c.bytes);
  }
}

// A read-modify-write holds the lock file beside the record; taking it again
// within the same manager is free, and a second manager (another process
// would do the same) waits for it.
TEST_F(AuthFiles, RecordLockIsExclusiveAndReentrant) {
  const fs::path path = dir_ / "nhost" / "config.json";
  auto mgr = sealedManager(path);
  {
    // Lock creates config.json.lock beside the record and holds it until the guard leaves this
    // block.
    auto held = mgr.Lock();
    ASSERT_TRUE(held) << held.error().text();
    EXPECT_TRUE(fs::exists(dir_ / "nhost" / "config.json.lock"));
    // A second Lock on the same manager succeeds while the first one is still held.
    auto again = mgr.Lock();
    ASSERT_TRUE(again) << again.error().text();
    // os::lockFile with a 30 ms wait stands in for another process; it must give up with a timeout
    // message rather than block.
    auto other = os::lockFile(dir_ / "nhost" / "config.json.lock", std::chrono::milliseconds(30));
    ASSERT_FALSE(other);
    EXPECT_NE(other.error().text().find("timed out"), std::string::npos) << other.error().text();
  }
  // Once both guards are destroyed the lock is free, so the same 30 ms attempt succeeds.
  EXPECT_TRUE(os::lockFile(dir_ / "nhost" / "config.json.lock", std::chrono::milliseconds(30)));
}

// The successor of a record gets its room before anything is spent on it;
// dropped unused, the room leaves nothing behind.
TEST_F(AuthFiles, ReservedSaveCommitsOrLeavesNothing) {
  const fs::path path = dir_ / "nhost" / "config.json";
  auto mgr = sealedManager(path);
  saveRecord(mgr, "at-1");
  const std::string before = *core::readFile(path);
  {
    // Taking a reservation leaves the current record's bytes as they were.
    auto reserved = mgr.ReserveSave();
    ASSERT_TRUE(reserved) << reserved.error().text();
    EXPECT_EQ(*core::readFile(path), before);
  }
  // After the unused reservation is dropped, the directory holds only the record, with no other
  // file left behind.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(path.parent_path())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"config.json"});

  // A reservation passed to Save commits the successor sealed, and Load then returns it.
  auto reserved = mgr.ReserveSave();
  ASSERT_TRUE(reserved);
  TokenConfig second;
  second.Token.AccessToken = "at-2";
  ASSERT_TRUE(mgr.Save(second, *reserved));
  EXPECT_TRUE(isProtected(*core::readFile(path)));
  EXPECT_EQ(mgr.Load().first.Token.AccessToken, "at-2");
}

// Where the system has no machine identifier, the one kept beside the
// credential file stands in: made once, kept, agreed on by parallel callers.
TEST_F(AuthFiles, StoredMachineIdIsMadeOnceAndKept) {
  const fs::path file = dir_ / "nhost" / "machine-id";
  // The first call creates the file with 32 lowercase hex characters and owner-only permissions; a
  // second call returns the same value.
  auto first = storedMachineId(file);
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(first->size(), 32u);
  EXPECT_EQ(first->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(mode(file), vt::testing::shownMode(0600));
  EXPECT_EQ(*storedMachineId(file), *first);

  // Eight threads race on one missing file. All of them must come back with the same non-empty id,
  // so only one creation may take effect.
  const fs::path shared = dir_ / "shared" / "machine-id";
  std::vector<std::string> seen(8);
  std::vector<std::thread> callers;
  for (auto& s : seen) callers.emplace_back([&s, &shared] { s = storedMachineId(shared).value_or(""); });
  for (auto& t : callers) t.join();
  EXPECT_FALSE(seen[0].empty());
  for (const auto& s : seen) EXPECT_EQ(s, seen[0]);

  struct Case {
    const char* name;
    const char* content;
    std::optional<std::string> id;
  };
  // A hand-written file is read as its first line with surrounding spaces trimmed; an empty file
  // gives an error rather than an empty id.
  for (const Case& c : {Case{"written by hand", "  host-id \nsecond line\n", "host-id"},
                        Case{"empty: every such machine would share a key", "", std::nullopt}}) {
    SCOPED_TRACE(c.name);
    const fs::path given = dir_ / c.name / "machine-id";
    fs::create_directories(given.parent_path());
    std::ofstream(given) << c.content;
    auto id = storedMachineId(given);
    // Turning the result into an optional lets one comparison cover both a value and a failure.
    EXPECT_EQ(id ? std::optional<std::string>(*id) : std::nullopt, c.id);
  }
}

TEST(TokenRecord, PlainFileFormAndLenientDecoding) {
  TokenConfig cfg;
  // Every field is written even when it is empty, and the zero time encodes as year one in UTC.
  EXPECT_EQ(json::encodeIndent(toJSON(cfg)),
            "{\n  \"token\": {\n    \"accessToken\": \"\",\n    \"refreshToken\": \"\",\n"
            "    \"expiresAt\": \"0001-01-01T00:00:00Z\",\n    \"userId\": \"\"\n  }\n}");

  TokenConfig back;
  ASSERT_TRUE(fromJSON(*json::parse(json::encodeIndent(toJSON(cfg))), back));
  // Decoding that zero time sets the zero flag.
  EXPECT_TRUE(back.Token.ExpiresAt.zero);

  // 1767225600 s plus 123456700 ns, with a +3600 s offset, prints as local time
  // 01:00:00.1234567+01:00 with the fraction's trailing zero trimmed. Decoding must keep both the
  // instant and the offset.
  cfg.Token = {"at", "rt", core::TimePoint::fromUnixNanos(1767225600123456700, 3600), "u"};
  const std::string text = json::encodeIndent(toJSON(cfg));
  EXPECT_NE(text.find("\"expiresAt\": \"2026-01-01T01:00:00.1234567+01:00\""), std::string::npos) << text;
  ASSERT_TRUE(fromJSON(*json::parse(text), back));
  EXPECT_EQ(back.Token.ExpiresAt.unixNanos, cfg.Token.ExpiresAt.unixNanos);
  EXPECT_EQ(back.Token.ExpiresAt.offsetSeconds, 3600);

  TokenConfig loose;
  // Keys match regardless of case, and unknown members at either level are ignored.
  ASSERT_TRUE(fromJSON(*json::parse(R"({"TOKEN":{"AccessToken":"x","extra":1},"other":true})"), loose));
  EXPECT_EQ(loose.Token.AccessToken, "x");

  // A non-object document, a non-object token, a wrongly typed field and an unparsable time each
  // make fromJSON fail.
  const char* broken[] = {"[]", R"({"token":"x"})", R"({"token":{"accessToken":5}})",
                          R"({"token":{"expiresAt":"soon"}})"};
  for (const char* doc : broken) {
    TokenConfig out;
    EXPECT_FALSE(fromJSON(*json::parse(doc), out)) << doc;
  }
}

TEST(TokenRecord, RepeatedKeysDecodeAsGoDecodesThem) {
  // Two objects for the token merge into one record; within it the later
  // member for a field wins.
  TokenConfig cfg;
  ASSERT_TRUE(fromJSON(*json::parse(R"({"token":{"accessToken":"a","userId":"u1"},"Token":null,)"
                                    R"("TOKEN":{"refreshToken":"r","USERID":"u2"}})"),
                       cfg));
  // The null between the two objects clears nothing: accessToken survives from the first object,
  // while the later USERID overwrites userId.
  EXPECT_EQ(cfg.Token.AccessToken, "a");
  EXPECT_EQ(cfg.Token.RefreshToken, "r");
  EXPECT_EQ(cfg.Token.UserID, "u2");

  TokenConfig broken;
  // A non-object under a later token key fails the whole decode, with a message naming the field
  // and the target type.
  auto r = fromJSON(*json::parse(R"({"token":{"accessToken":"a"},"TOKEN":[]})"), broken);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "json: cannot unmarshal array into Go struct field .token of type config.StoredToken");
}

TEST_F(AuthFiles, ConfigManagerLoadSaveClear) {
  fs::path path = dir_ / "a" / "b" / "config.json";
  // The manager is made without an AtRest argument, over a path whose parent directories do not
  // exist yet.
  auto mgr = ConfigManager<TokenConfig>::New(path, core::log::logger(), TokenConfig{});
  // A missing file is not an error: Load returns the default record with no error, and Clear
  // succeeds with nothing to remove.
  auto [missing, noErr] = mgr.Load();
  EXPECT_FALSE(noErr);
  EXPECT_TRUE(missing.Token.AccessToken.empty());
  EXPECT_TRUE(mgr.Clear());  // nothing to clear

  TokenConfig cfg;
  cfg.Token.AccessToken = "tok";
  ASSERT_TRUE(mgr.Save(cfg));
  // Save creates the missing directories, makes them readable by others and writes the record
  // owner-only.
  EXPECT_EQ(mode(path), vt::testing::shownMode(0600));
  EXPECT_EQ(mode(path.parent_path()), vt::testing::shownDirectoryMode(0755));
  EXPECT_EQ(mgr.Load().first.Token.AccessToken, "tok");

  // Empty, non-JSON and truncated contents each give an error together with the default record.
  for (const char* bad : {"", "not json", "{\"token\": {\"accessToken\": \"tok\""}) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bad;
    auto [defaults, err] = mgr.Load();
    ASSERT_TRUE(err) << bad;
    EXPECT_TRUE(defaults.Token.AccessToken.empty());
  }
  ASSERT_TRUE(mgr.Clear());
  EXPECT_FALSE(fs::exists(path));
}

// The comparison is strict: a time equal to now is not before it, one nanosecond earlier is, and a
// default-constructed TimePoint is before any current time.
TEST(Expiry, StrictlyBeforeNowCountsAsExpired) {
  core::TimePoint now = core::TimePoint::now();
  core::TimePoint same = now;
  EXPECT_FALSE(same.before(now));
  EXPECT_TRUE(core::TimePoint::fromUnixNanos(now.unixNanos - 1, 0).before(now));
  EXPECT_TRUE(core::TimePoint{}.before(now));  // unset counts as expired
}

TEST(Requests, ReadBodyAndUnmarshalMessages) {
  // A 400 status becomes an error that quotes the body verbatim, trailing line feed included.
  auto refused = ReadBody<SignInResponse>(HTTPAnswer{400, "{\"error\":\"bad\"}\n", std::nullopt});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "error in ReadBody: request failed with status 400: {\"error\":\"bad\"}\n");

  // Only the wrapping prefix is checked, since the parser's own message follows it.
  auto notJson = ReadBody<SignInResponse>(HTTPAnswer{200, "<html>", std::nullopt});
  ASSERT_FALSE(notJson);
  EXPECT_TRUE(notJson.error().text().starts_with("error in ReadBody: failed to unmarshal body: failed to unmarshal: "));

  // A null session decodes as an empty optional, while the mfa object fills MFA.
  auto mfa = ReadBody<SignInResponse>(HTTPAnswer{200, R"({"session":null,"mfa":{"ticket":"t"}})", std::nullopt});
  ASSERT_TRUE(mfa);
  EXPECT_FALSE(mfa->Session);
  ASSERT_TRUE(mfa->MFA);
  EXPECT_EQ(mfa->MFA->Ticket, "t");

  // Nested user fields, a string array, a boolean and an object-valued metadata member all decode
  // from one session document.
  auto session = Unmarshal<Session>(
      R"({"accessToken":"a","accessTokenExpiresIn":900,"user":{"id":"u","roles":["user"],"emailVerified":true,
          "createdAt":"2026-01-02T03:04:05.123Z","metadata":{"k":1}}})",
      true);
  ASSERT_TRUE(session) << session.error().text();
  EXPECT_EQ(session->AccessTokenExpiresIn, 900);
  EXPECT_EQ(session->User.Roles, std::vector<std::string>{"user"});
  EXPECT_TRUE(session->User.EmailVerified);

  // Zero units before the first non-zero one are dropped, but 0s after minutes is kept; 3723500 ms
  // is 1 h, 2 min and 3.5 s.
  EXPECT_EQ(formatDuration(std::chrono::seconds(300)), "5m0s");
  EXPECT_EQ(formatDuration(std::chrono::seconds(30)), "30s");
  EXPECT_EQ(formatDuration(std::chrono::milliseconds(3723500)), "1h2m3.5s");
}

TEST(Errors, LogErrorWrapsAndKeepsSentinels) {
  // logError puts the message in front of the wrapped error's text and keeps its sentinel
  // identity, so is() matches ErrInvalidCredentials and not another sentinel.
  core::Error e = logError(core::log::logger(), "MFA required", ErrInvalidCredentials());
  EXPECT_EQ(e.text(), "MFA required: invalid credentials");
  EXPECT_TRUE(e.is(ErrInvalidCredentials()));
  EXPECT_FALSE(e.is(ErrTokenExpired()));
}

// A refusal's body is read up to 1 MiB and quoted in part; an answer is a
// document of at most 1 MiB, and a longer one fails without being read on.
TEST(Requests, AnswersAreBounded) {
  testsupport::LoopbackHttp server;
  // mib is exactly 1 MiB. /over adds 2 MiB on top of it, /ok answers with a 512 KiB token and
  // /huge with a 2 MiB one.
  const std::string mib(1 << 20, 'r');
  const auto token = [](std::size_t size) { return R"({"refreshToken":")" + std::string(size, 'k') + R"("})"; };
  server.answer("/exact", {401, {}, mib});
  server.answer("/over", {401, {}, mib + std::string(2 << 20, 'x')});
  server.answer("/ok", {200, {}, token(512 << 10)});
  server.answer("/huge", {200, {}, token(2 << 20)});
  const std::map<std::string, std::string> headers{{"Content-Type", "application/json"}};
  const HTTPClient client{std::chrono::seconds(30)};
  // Refusal bodies are quoted up to kQuotedTextLimit characters followed by kQuoteCutMark, so a
  // body of exactly 1 MiB and a much longer one give the same message.
  const std::string quoted = std::string(core::kQuotedTextLimit, 'r') + std::string(core::kQuoteCutMark);
  struct Case {
    const char* path;
    std::string error;
  };
  const Case cases[] = {
      {"/exact", "failed to decode response: error in ReadBody: request failed with status 401: " + quoted},
      {"/over", "failed to decode response: error in ReadBody: request failed with status 401: " + quoted},
      {"/huge", "failed to decode response: error in ReadBody: failed to read body: answer body larger than 1 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Each path is posted with an empty JSON object as the body and must produce its exact wrapped
    // error.
    auto r = DoRequest<TokenResponse>(core::Context(), client, "POST", headers, server.base(), c.path,
                                      json::Value::object());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.error);
  }
  // A 512 KiB token stays under the limit and decodes whole.
  auto ok = DoRequest<TokenResponse>(core::Context(), client, "POST", headers, server.base(), "/ok",
                                     json::Value::object());
  ASSERT_TRUE(ok) << ok.error().text();
  EXPECT_EQ(ok->RefreshToken.size(), std::size_t{512} << 10);
}

}  // namespace
}  // namespace vt::auth
