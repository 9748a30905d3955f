/*
 * Checks the core text helpers: UTF-8 decoding, counting, trimming and case mapping; integer
 * parsing; cutting quoted text; UUID and RFC 3339 text; atomic file writes; errno messages; and
 * temporary files. Most checks compare exact error strings, so the wording of each message is part
 * of what these functions promise. Tests that touch process-wide state (umask, TZ, the
 * temporary-directory variable) set it just around the calls that need it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/interrupt_cleanup.h"
#include "core/quoted_text.h"
#include "core/time.h"
#include "core/utf8.h"
#include "core/uuid.h"
#include "temp_dir.h"
#include "test_platform.h"

namespace vt::core {
namespace {

namespace fs = std::filesystem;
using vt::testing::modeOf;
using vt::testing::shownMode;

// ---- UTF-8 ---------------------------------------------------------------

TEST(Utf8, DecodeRuneFollowsGo) {
  // size is the number of input bytes consumed, which is what a caller advances by.
  struct Case {
    std::string in;
    char32_t rune;
    std::size_t size;
  };
  // Every invalid or truncated sequence gives the replacement rune with size 1, so a caller skips
  // exactly one byte and resynchronises. Empty input is the one case with size 0.
  const Case cases[] = {
      {"a", 'a', 1},
      {"\xc3\xa9", 0xE9, 2},
      {"\xe2\x82\xac", 0x20AC, 3},
      {"\xf0\x9f\x98\x80", 0x1F600, 4},
      {"\xc0\x80", kReplacementChar, 1},          // overlong
      {"\xe0\x80\x80", kReplacementChar, 1},      // overlong
      {"\xed\xa0\x80", kReplacementChar, 1},      // surrogate
      {"\xf4\x90\x80\x80", kReplacementChar, 1},  // above U+10FFFF
      {"\xe2\x82", kReplacementChar, 1},          // truncated
      {"\x80", kReplacementChar, 1},
      {"", kReplacementChar, 0},
  };
  for (const auto& c : cases) {
    DecodedRune d = decodeRune(c.in);
    EXPECT_EQ(d.rune, c.rune) << c.in;
    EXPECT_EQ(d.size, c.size) << c.in;
  }
}

TEST(Utf8, CountPadTrimFields) {
  // Each invalid byte counts as one code point, so "a" followed by two invalid bytes counts 3.
  EXPECT_EQ(codePointCount("h\xc3\xa9llo"), 5u);
  EXPECT_EQ(codePointCount("a\xff\xfe"), 3u);
  // Width is measured in code points, not bytes. The five-byte input is three code points wide, so
  // two spaces bring it to 5.
  EXPECT_EQ(padRight("\xc3\xa9t\xc3\xa9", 5), "\xc3\xa9t\xc3\xa9  ");
  // Input already wider than the target comes back unchanged, never truncated.
  EXPECT_EQ(padRight("too long", 3), "too long");
  // Multi-byte Unicode spaces are trimmed at both ends like ASCII ones, and the inner space is
  // kept.
  EXPECT_EQ(trimSpace(" \t\n\v\f\r\xc2\x85\xc2\xa0\xe3\x80\x80x y\xe2\x80\x83 "), "x y");
  // An invalid byte is not white space, so trimming stops at it.
  EXPECT_EQ(trimSpace("\xff "), "\xff");
  EXPECT_EQ(trimSpace("   "), "");
  // Runs of any Unicode white space separate fields, and empty fields are dropped.
  EXPECT_EQ(fields("  a \xe2\x80\xa8 b\t\tc  "), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(fields(" \n ").empty());
}

TEST(Utf8, CaseMapping) {
  EXPECT_EQ(toLower("\xc3\x89T\xc3\x89 ABC"), "\xc3\xa9t\xc3\xa9 abc");
  // Mapping is rune by rune. A rune with no single-rune upper case stays as it is, so the string
  // never grows into two letters.
  EXPECT_EQ(toUpper("stra\xc3\x9f"
                    "e"),
            "STRA\xc3\x9f"
            "E");  // no single-rune upper case of sharp s
  // An invalid byte is replaced rather than kept, so the output bytes differ from the input even
  // where no letter changed case.
  EXPECT_EQ(toLower("A\xff"), "a\xef\xbf\xbd");
  EXPECT_TRUE(equalFold("Kelvin",
                        "\xe2\x84\xaa"
                        "elvin"));                 // Kelvin sign
  EXPECT_TRUE(equalFold("\xcf\x83", "\xce\xa3"));  // sigma
  EXPECT_TRUE(equalFold("PublicAccess", "publicaccess"));
  // Folding compares one rune with one rune, so a single rune never matches a pair of letters.
  EXPECT_FALSE(
      equalFold("stra\xc3\x9f"
                "e",
                "strasse"));
  EXPECT_FALSE(equalFold("port", "ports"));
  EXPECT_TRUE(validUtf8("ok \xe2\x82\xac"));
  EXPECT_FALSE(validUtf8("bad \xe2\x82"));
}

// parseDecimal must consume the whole text. parseLeadingInt takes the longest signed prefix of
// ASCII digits. Both reject leading space, lone or doubled signs and values past the long long
// range.
TEST(Utf8, DecimalParsing) {
  struct Case {
    std::string in;
    std::optional<long long> decimal;
    std::optional<long long> leading;
  };
  // One past the maximum fails outright rather than being clipped. "12abc" and "1 " succeed only
  // as leading integers. "1_000" stops at the underscore, so its leading value is 1.
  const Case cases[] = {
      {"42", 42, 42},
      {"+7", 7, 7},
      {"-15", -15, -15},
      {"9223372036854775807", 9223372036854775807LL, 9223372036854775807LL},
      {"-9223372036854775808", std::numeric_limits<long long>::min(), std::numeric_limits<long long>::min()},
      {"9223372036854775808", std::nullopt, std::nullopt},
      {"12abc", std::nullopt, 12},
      {" 1", std::nullopt, std::nullopt},
      {"1 ", std::nullopt, 1},
      {"", std::nullopt, std::nullopt},
      {"-", std::nullopt, std::nullopt},
      {"+-1", std::nullopt, std::nullopt},
      {"1_000", std::nullopt, 1},
      {"\xd9\xa1", std::nullopt, std::nullopt},  // Arabic-Indic digit one
      {"abc", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseDecimal(c.in), c.decimal) << c.in;
    EXPECT_EQ(parseLeadingInt(c.in), c.leading) << c.in;
  }
}

// ---- UUID ----------------------------------------------------------------

// Foreign text quoted in a message: short text as it is, long text cut at
// the limit without splitting a character, and marked.
TEST(QuotedText, CutsLongTextOnACharacterBoundaryAndMarksIt) {
  // The limit counts bytes, and the mark is added only when something is cut. With the three-byte
  // euro starting at index 7 and a limit of 8, the cut backs up to 7; starting at 5, the euro ends
  // exactly at 8 and is kept whole.
  const std::string mark(kQuoteCutMark);
  const std::string euro = "\xe2\x82\xac";  // 3 bytes
  struct Case {
    std::string in;
    std::size_t limit;
    std::string out;
  };
  const Case cases[] = {
      {"", 8, ""},
      {"exactly8", 8, "exactly8"},
      {"nine char", 8, "nine cha" + mark},
      {"abcdefg" + euro, 8, "abcdefg" + mark},           // the limit falls after the lead byte
      {"abcdef" + euro, 8, "abcdef" + mark},             // ... after the second byte
      {"abcde" + euro + "z", 8, "abcde" + euro + mark},  // the character ends at the limit
      {"\xf0\x9f\x98\x80\xf0\x9f\x98\x80", 6, "\xf0\x9f\x98\x80" + mark},
      {std::string(10, '\x80'), 4, std::string(4, '\x80') + mark},  // no lead byte near: cut where it stands
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(quotedText(c.in, c.limit), c.out);
  }
  // The one-parameter form applies kQuotedTextLimit. Plain ASCII is cut exactly there, so the size
  // is the limit plus the mark.
  const std::string huge(std::size_t{1} << 20, 'x');
  const std::string quoted = quotedText(huge);
  EXPECT_EQ(quoted.size(), kQuotedTextLimit + mark.size());
  EXPECT_TRUE(quoted.ends_with(mark));
}

// Upper-case hex, braces, an urn prefix in either case and the 32-digit form without hyphens all
// normalise to the lower-case hyphenated text.
TEST(UuidText, ParsesAcceptedForms) {
  const std::string canonical = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
  const std::string forms[] = {
      canonical,
      "6BA7B810-9DAD-11D1-80B4-00C04FD430C8",
      "{6ba7b810-9dad-11d1-80b4-00c04fd430c8}",
      "urn:uuid:6ba7b810-9dad-11d1-80b4-00c04fd430c8",
      "URN:UUID:6ba7b810-9dad-11d1-80b4-00c04fd430c8",
      "6ba7b8109dad11d180b400c04fd430c8",
  };
  for (const auto& f : forms) {
    auto u = Uuid::parse(f);
    ASSERT_TRUE(u.has_value()) << f << ": " << u.error().text();
    EXPECT_EQ(u->toString(), canonical);
  }
}

TEST(UuidText, RejectsOtherText) {
  struct Case {
    std::string in;
    std::string error;
  };
  // Length is checked first, so short text reports its length (0, 35) before its format. A
  // 38-character string in parentheses fails on format, and a wrong urn prefix is quoted back.
  const Case cases[] = {
      {"", "invalid UUID length: 0"},
      {"6ba7b810-9dad-11d1-80b4-00c04fd430c", "invalid UUID length: 35"},
      {"6ba7b810x9dad-11d1-80b4-00c04fd430c8", "invalid UUID format"},
      {"6ba7b810-9dad-11d1-80b4-00c04fd430cg", "invalid UUID format"},
      {"(6ba7b810-9dad-11d1-80b4-00c04fd430c8)", "invalid UUID format"},
      {"urn:uuix:6ba7b810-9dad-11d1-80b4-00c04fd430c8", "invalid urn prefix: \"urn:uuix:\""},
      {"6ba7b8109dad11d180b400c04fd430cz", "invalid UUID format"},
  };
  for (const auto& c : cases) {
    auto u = Uuid::parse(c.in);
    ASSERT_FALSE(u.has_value()) << c.in;
    EXPECT_EQ(u.error().text(), c.error);
  }
}

// A default-constructed Uuid is nil. newV4 puts '4' at index 14 and one of 8, 9, a, b at index 19,
// and each result parses back to an equal value.
TEST(UuidText, NilAndRandom) {
  Uuid nil;
  EXPECT_TRUE(nil.isNil());
  EXPECT_EQ(nil.toString(), "00000000-0000-0000-0000-000000000000");
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    Uuid u = Uuid::newV4();
    std::string s = u.toString();
    EXPECT_FALSE(u.isNil());
    EXPECT_EQ(s[14], '4');
    EXPECT_NE(std::string("89ab").find(s[19]), std::string::npos) << s;
    EXPECT_EQ(Uuid::parse(s).value(), u);
    seen.insert(s);
  }
  EXPECT_EQ(seen.size(), 64u);
}

// ---- Time ----------------------------------------------------------------

TEST(Rfc3339, FormatsLikeGo) {
  // offset is in seconds east of UTC. The text shows local wall time with that offset, or Z at
  // zero. The fraction drops trailing zeros and is omitted when zero. Parsing must return the same
  // nanoseconds and offset.
  struct Case {
    std::int64_t nanos;
    int offset;
    std::string want;
  };
  const Case cases[] = {
      {0, 0, "1970-01-01T00:00:00Z"},
      {1'700'000'000'000'000'000, 0, "2023-11-14T22:13:20Z"},
      {1'700'000'000'120'000'000, 0, "2023-11-14T22:13:20.12Z"},
      {1'700'000'000'000'000'001, 0, "2023-11-14T22:13:20.000000001Z"},
      {1'700'000'000'000'000'000, 2 * 3600, "2023-11-15T00:13:20+02:00"},
      {1'700'000'000'000'000'000, -(5 * 3600 + 30 * 60), "2023-11-14T16:43:20-05:30"},
      {-1'500'000'000, 0, "1969-12-31T23:59:58.5Z"},
      {951'782'400'000'000'000, 0, "2000-02-29T00:00:00Z"},
  };
  for (const auto& c : cases) {
    TimePoint t = TimePoint::fromUnixNanos(c.nanos, c.offset);
    EXPECT_EQ(formatRFC3339(t), c.want);
    auto back = parseRFC3339(c.want);
    ASSERT_TRUE(back.has_value()) << c.want << ": " << back.error().text();
    EXPECT_EQ(back->unixNanos, c.nanos) << c.want;
    EXPECT_EQ(back->offsetSeconds, c.offset) << c.want;
  }
  // The default TimePoint formats as year 1, and parsing that exact text sets zero, so the two
  // round-trip.
  EXPECT_EQ(formatRFC3339(TimePoint{}), "0001-01-01T00:00:00Z");
  auto zero = parseRFC3339("0001-01-01T00:00:00Z");
  ASSERT_TRUE(zero.has_value());
  EXPECT_TRUE(zero->zero);
}

TEST(Rfc3339, ParseAcceptsLongFractionsAndRejectsBadText) {
  // Digits past the ninth are dropped, not rounded, and an offset of +00:00 formats back as Z.
  auto t = parseRFC3339("2024-03-01T10:00:00.1234567891+00:00");
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(formatRFC3339(*t), "2024-03-01T10:00:00.123456789Z");

  struct Case {
    std::string in;
    std::string error;
  };
  // Out-of-range fields name the field. A layout mismatch quotes the rest of the input and the
  // layout element expected there. Text after a complete time is reported as extra text.
  const Case cases[] = {
      {"2024-13-01T00:00:00Z", "parsing time \"2024-13-01T00:00:00Z\": month out of range"},
      {"2023-02-29T00:00:00Z", "parsing time \"2023-02-29T00:00:00Z\": day out of range"},
      {"2024-01-01T24:00:00Z", "parsing time \"2024-01-01T24:00:00Z\": hour out of range"},
      {"2024/01/01T00:00:00Z",
       "parsing time \"2024/01/01T00:00:00Z\" as \"2006-01-02T15:04:05Z07:00\": cannot parse "
       "\"/01/01T00:00:00Z\" as \"-\""},
      {"2024-01-01 00:00:00Z",
       "parsing time \"2024-01-01 00:00:00Z\" as \"2006-01-02T15:04:05Z07:00\": cannot parse "
       "\" 00:00:00Z\" as \"T\""},
      {"2024-01-01T00:00:00",
       "parsing time \"2024-01-01T00:00:00\" as \"2006-01-02T15:04:05Z07:00\": cannot parse \"\" as "
       "\"Z07:00\""},
      {"2024-01-01T00:00:00Zjunk", "parsing time \"2024-01-01T00:00:00Zjunk\": extra text: \"junk\""},
  };
  for (const auto& c : cases) {
    auto r = parseRFC3339(c.in);
    ASSERT_FALSE(r.has_value()) << c.in;
    EXPECT_EQ(r.error().text(), c.error);
  }
}

TEST(TimeFormat, LogAndScannerForms) {
  // tzset after each change makes the C library reread TZ. formatLogTime follows the local zone
  // with milliseconds and an offset, while formatUTCSeconds always shows UTC.
  const vt::testing::EnvVar utc("TZ", "UTC");
  ::tzset();
  auto t = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'042));
  EXPECT_EQ(formatLogTime(t), "2023-11-14T22:13:20.042Z");
  EXPECT_EQ(formatUTCSeconds(t), "2023-11-14T22:13:20Z");
  const vt::testing::EnvVar east("TZ", "XST-3");  // three hours east of UTC, no daylight saving
  ::tzset();
  EXPECT_EQ(formatLogTime(t), "2023-11-15T01:13:20.042+03:00");
  EXPECT_EQ(formatUTCSeconds(t), "2023-11-14T22:13:20Z");
  EXPECT_EQ(TimePoint::now().offsetSeconds, 3 * 3600);
}

TEST(TimePointOps, OrderingAndArithmetic) {
  TimePoint a = TimePoint::fromUnixNanos(1'000'000'000, 0);
  // 1,000,000,000 ns plus 5 s gives 6,000,000,000 ns.
  TimePoint b = a.plusSeconds(5);
  EXPECT_EQ(b.unixNanos, 6'000'000'000);
  EXPECT_TRUE(a.before(b));
  EXPECT_FALSE(b.before(a));
  EXPECT_TRUE(TimePoint{}.before(a));
  EXPECT_FALSE(a.before(TimePoint{}));
  // Overflow saturates at the largest value instead of wrapping.
  EXPECT_EQ(a.plusSeconds(std::numeric_limits<std::int64_t>::max()).unixNanos,
            std::numeric_limits<std::int64_t>::max());
}

// ---- Files ---------------------------------------------------------------

class FilesTest : public ::testing::Test {
 protected:
  // Counting entries shows whether any temporary file was left beside the target.
  int entryCount() const {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir_)) {
      (void)e;
      ++n;
    }
    return n;
  }

  vt::testing::TempDir tmp_;
  // tmp_ is declared first, so it is constructed before dir_ reads its path.
  fs::path dir_ = tmp_.path();
};

TEST_F(FilesTest, AtomicWriteReplacesContentWithModeDespiteUmask) {
  fs::path target = dir_ / "config.json";
  // A umask of 077 would clear the group and other bits, so getting 0644 shows the mode is set
  // explicitly.
  mode_t old = ::umask(077);
  ASSERT_TRUE(writeFileAtomic(target, "first", 0644).has_value());
  ::umask(old);
  EXPECT_EQ(readFile(target).value(), "first");
  EXPECT_EQ(modeOf(target), shownMode(0644));

  // The second write replaces both content and mode; the earlier 0644 does not survive.
  ASSERT_TRUE(writeFileAtomic(target, "second, longer", 0600).has_value());
  EXPECT_EQ(readFile(target).value(), "second, longer");
  EXPECT_EQ(modeOf(target), shownMode(0600));
  // Nothing but the target is left in the directory.
  EXPECT_EQ(entryCount(), 1);
}

TEST_F(FilesTest, AtomicWriteReportsFailureAndLeavesTargetAlone) {
  auto r = writeFileAtomic(dir_ / "missing" / "x.json", "data", 0644);
  ASSERT_FALSE(r.has_value());
  // The error names the target path, not a temporary name, and uses the lower-case errno text.
  EXPECT_EQ(r.error().text(), "open " + (dir_ / "missing" / "x.json").string() + ": no such file or directory");

  // A directory in the way: the rename fails and the temporary file is removed.
  fs::create_directories(dir_ / "taken" / "child");
  // The target is a non-empty directory, so the final rename fails. Only the prefix is compared
  // because the errno text differs by platform.
  auto blocked = writeFileAtomic(dir_ / "taken", "data", 0644);
  ASSERT_FALSE(blocked.has_value());
  EXPECT_TRUE(blocked.error().text().starts_with("rename " + (dir_ / "taken").string() + ": "))
      << blocked.error().text();
  EXPECT_EQ(entryCount(), 1);
}

// A write whose room is made first: the final bytes replace the reserved
// ones exactly (a longer reservation leaves no tail), the target is untouched
// until commit, a reservation dropped unused leaves nothing, and one held
// when an interrupt ends the process is among the files it deletes.
TEST_F(FilesTest, ReservedAtomicWriteCommitsExactlyOrLeavesNothing) {
  fs::path target = dir_ / "config.json";
  ASSERT_TRUE(writeFileAtomic(target, "old", 0600).has_value());
  {
    // The reservation creates a second file beside the target, and the target keeps its old
    // content until commit. Leaving the block without committing removes the reservation, so the
    // count returns to 1.
    auto pending = AtomicFileWrite::begin(target, std::string(4096, '\0'), 0600);
    ASSERT_TRUE(pending.has_value()) << pending.error().text();
    EXPECT_EQ(entryCount(), 2);
    EXPECT_EQ(readFile(target).value(), "old");
  }
  EXPECT_EQ(entryCount(), 1);
  EXPECT_EQ(readFile(target).value(), "old");
  {
    auto held = AtomicFileWrite::begin(target, "room", 0600);
    ASSERT_TRUE(held.has_value());
    // The reservation is still held, yet its file is deleted. On POSIX the name is gone at once,
    // even though the file is open.
    removeInterruptedFiles();
#if !defined(_WIN32)
    EXPECT_EQ(entryCount(), 1);
#endif
  }
  // Windows removes the name of a file still open once its last handle
  // closes, as when the interrupted process ends.
  EXPECT_EQ(entryCount(), 1);

  auto pending = AtomicFileWrite::begin(target, std::string(4096, '\0'), 0600);
  ASSERT_TRUE(pending.has_value());
  // A moved-to object can commit. Content shorter than the reservation leaves no trailing zero
  // bytes.
  AtomicFileWrite moved = std::move(*pending);
  ASSERT_TRUE(moved.commit("new, and shorter than the room").has_value());
  EXPECT_EQ(readFile(target).value(), "new, and shorter than the room");
  EXPECT_EQ(modeOf(target), shownMode(0600));
  EXPECT_EQ(entryCount(), 1);
}

TEST_F(FilesTest, ReadFileErrors) {
  auto missing = readFile(dir_ / "nope");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text(), "open " + (dir_ / "nope").string() + ": no such file or directory");
  auto isDir = readFile(dir_);
  ASSERT_FALSE(isDir.has_value());
#if defined(_WIN32)
  // A directory cannot be opened there at all.
  EXPECT_EQ(isDir.error().text(), "open " + dir_.string() + ": is a directory");
#else
  // On POSIX a directory opens, and the failure comes from the read.
  EXPECT_EQ(isDir.error().text(), "read " + dir_.string() + ": is a directory");
#endif
  // A file much larger than the short inputs above must come back byte for byte.
  std::string big(200'000, 'x');
  { std::ofstream(dir_ / "big", std::ios::binary) << big; }
  EXPECT_EQ(readFile(dir_ / "big").value(), big);
}

// Go's spelling lower-cases only a capitalised word, never an acronym; the
// updater's keeps the C library's text.
TEST(ErrnoText, SpellingsOfOneErrno) {
  struct Case {
    int err;
    ErrnoSpelling spelling;
    std::string text;
  };
  const std::vector<Case> cases = {
      {ENOENT, ErrnoSpelling::go, "no such file or directory"},
      {EACCES, ErrnoSpelling::go, "permission denied"},
#if !defined(_WIN32)  // an acronym first: only glibc has such a text
      {EDOTDOT, ErrnoSpelling::go, "RFS specific error"},
#endif
      {ENOSPC, ErrnoSpelling::system, "No space left on device"},
  };
  // The go spelling lower-cases a leading capitalised word, and the system spelling keeps the C
  // text.
  for (const auto& c : cases) EXPECT_EQ(errnoText(c.err, c.spelling), c.text) << c.err;
  EXPECT_EQ(pathError("write", "/x/y", ENOSPC, ErrnoSpelling::system).text(), "write /x/y: No space left on device");
  // pathError builds "operation path: text", and without a spelling argument it uses the
  // lower-case form.
  EXPECT_EQ(pathError("open", "/x/y", ENOENT).text(), "open /x/y: no such file or directory");
}

TEST_F(FilesTest, TempFilesAreExclusivePrivateAndNamedByPattern) {
  // The optional lets the variable be set around the calls alone and then switched to another
  // directory.
  std::optional<vt::testing::EnvVar> tmpDir(std::in_place, vt::testing::kTempDirVariable, dir_.string().c_str());
  auto a = createTempFile("vt-deploy", ".tar.gz");
  auto b = createTempFile("vt-deploy", ".tar.gz");
  auto c = createTempFile("vt-update", "");
  tmpDir.reset();
  ASSERT_TRUE(a.has_value() && b.has_value() && c.has_value());
  EXPECT_NE(*a, *b);
  // The prefixes contain no digits, so the first digit begins the generated part. That part runs
  // up to the suffix and must be all digits, and each file is created with mode 0600.
  for (const auto& [p, suffix] : {std::pair{*a, std::string(".tar.gz")}, {*c, std::string()}}) {
    EXPECT_EQ(p.parent_path(), dir_);
    std::string name = p.filename().string();
    std::string digits = name.substr(name.find_first_of("0123456789"));
    digits = digits.substr(0, digits.size() - suffix.size());
    EXPECT_FALSE(digits.empty()) << name;
    EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << name;
    EXPECT_EQ(modeOf(p), shownMode(0600));
  }
  EXPECT_TRUE(a->filename().string().starts_with("vt-deploy-"));
  EXPECT_TRUE(c->filename().string().starts_with("vt-update-"));

  // A directory that does not exist makes creation fail with the errno text at the end.
  tmpDir.emplace(vt::testing::kTempDirVariable, (dir_ / "absent").string().c_str());
  auto none = createTempFile("vt-update", "");
  tmpDir.reset();
  ASSERT_FALSE(none.has_value());
  EXPECT_TRUE(none.error().text().ends_with(": no such file or directory"));
}

}  // namespace
}  // namespace vt::core
