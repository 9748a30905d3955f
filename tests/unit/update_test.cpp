// links: core crypto
#include <gtest/gtest.h>

#include <string>

#include "core/line_splitter.h"
#include "core/semver.h"
#include "update/check.h"
#include "update/manifest.h"

namespace vt::update {
namespace {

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
      {"0.0.24", "0.0.024", false},                 // leading zeros accepted: equal
      {"0.0.24", "1", true},                        // missing numbers count as 0
      {"0.0.24", "1.2.3.4", false},                 // too many numbers
      {"0.0.24", "0.0.25-01", false},               // numeric pre-release with leading zero
      {"0.0.24", "0.0.25-", false},
      {"0.0.24", "0.0.25-a..b", false},
      {"0.0.24", "vv0.1", false},
      {"v0.0.24", "0.0.25", true},
  };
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
      {"sorted assets", {"0.0.25", std::map<std::string, std::string>{{"vt-windows-amd64.exe", "bb"}, {"vt-linux-amd64", "aa"}}, "sig"},
       R"({"hashes":{"vt-linux-amd64":"aa","vt-windows-amd64.exe":"bb"},"version":"0.0.25"})"},
      {"null hashes", {"1.0.0", std::nullopt, ""}, R"({"hashes":null,"version":"1.0.0"})"},
      {"empty hashes", {"1.0.0", std::map<std::string, std::string>{}, ""}, R"({"hashes":{},"version":"1.0.0"})"},
      {"html-safe", {"1<2>&3", std::map<std::string, std::string>{{"a&b", "<x>"}}, ""},
       R"({"hashes":{"a\u0026b":"\u003cx\u003e"},"version":"1\u003c2\u003e\u00263"})"},
      {"line separators", {"v\u2028\u2029", std::nullopt, ""}, R"({"hashes":null,"version":"v\u2028\u2029"})"},
      {"invalid utf-8", {std::string("v\xff") + "1", std::nullopt, ""}, R"({"hashes":null,"version":"v\ufffd1"})"},
      {"quote and control", {"a\"b\\c\n\x01", std::nullopt, ""}, R"({"hashes":null,"version":"a\"b\\c\n\u0001"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(signedMessage(c.manifest), c.expected) << c.name;
}

TEST(DecodeManifest, FirstValueAndLenientKeys) {
  auto m = decodeManifest(R"({"Version":"0.0.25","hashes":{"vt-linux-amd64":"ab"},"signature":"c2ln","notes":"x"} trailing)");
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

TEST(DecodeManifest, RepeatedKeysAndTextAsGoReadsThem) {
  auto m = decodeManifest(R"({"version":"1","VERSION":"2","hashes":{"a":"1","b":"1"},"Hashes":{"b":"2"},)"
                          R"("hashes":{"c":"3"}} {"version":"ignored")");
  ASSERT_TRUE(m) << m.error().text();
  EXPECT_EQ(m->Version, "2");
  EXPECT_EQ(m->Hashes, (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}, {"c", "3"}}));

  auto dropped = decodeManifest(R"({"hashes":{"a":"1"},"HASHES":null})");
  ASSERT_TRUE(dropped);
  EXPECT_FALSE(dropped->Hashes);

  // Invalid UTF-8 is repaired, not refused, so the signature check decides.
  auto repaired = decodeManifest("{\"version\":\"v\xff\"}");
  ASSERT_TRUE(repaired) << repaired.error().text();
  EXPECT_EQ(repaired->Version, "v\xef\xbf\xbd");

  auto bad = decodeManifest(R"({"version":"1","Version":2})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "json: cannot unmarshal number into Go struct field .version of type string");
  EXPECT_EQ(decodeManifest("").error().text(), "unexpected end of JSON input");
}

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

  m.Signature = std::string(86, 'A') + "==";  // 64 zero bytes
  EXPECT_EQ(VerifyManifestWithKey(m, "AAAA").error().text(), "invalid embedded public key");
  EXPECT_EQ(VerifyManifestWithKey(m, "OmV5rNtdoRky8EdU6oo7g/XWYebb3IXO+P+2Z7UhqXU=").error().text(),
            "cryptographic signature verification failed");
}

TEST(LineSplitter, SplitChunksAndLongLines) {
  std::string out;
  LineSplitter splitter(8);
  auto collect = [&](std::string_view text, bool complete) {
    out.append(text);
    out.append(complete ? "|" : "~");
  };
  for (std::string_view chunk : {"a\n\nb", "c\r\n", "0123456789", "ab\nend"}) splitter.feed(chunk, collect);
  EXPECT_EQ(out, "a||bc\r|0123456789~ab|");
  EXPECT_EQ(splitter.pending(), "end");
  EXPECT_FALSE(splitter.midLine());
}

}  // namespace
}  // namespace vt::update
