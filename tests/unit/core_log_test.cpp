#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <re2/re2.h>

#include "core/files.h"
#include "core/log.h"
#include "core/native_files.h"
#include "test_platform.h"

namespace vt::core::log {
namespace {

TEST(LogFormat, QuotesOnlyWhatNeedsIt) {
  struct Case {
    std::string value;
    std::string written;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"a=b", "\"a=b\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"line\nbreak", "\"line\\nbreak\""},
      {"tab\there", "\"tab\\there\""},
      {"back\\slash", "back\\slash"},
      {"https://x.test/v1/graphql?a=1", "\"https://x.test/v1/graphql?a=1\""},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"nb\xc2\xa0sp", "\"nb\\u00a0sp\""},
      {"bad\xff", "\"bad\\xff\""},
      {"\x01", "\"\\x01\""},
      {"del\x7f", "del\x7f"},
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"\xe2\x80\x8b", "\"\\u200b\""},  // zero-width space is a format character
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatRecord("T", Level::Info, "m", {{"k", c.value}}), "time=T level=INFO msg=m k=" + c.written)
        << c.value;
  }
}

TEST(LogFormat, LayoutLevelsAndKeyQuoting) {
  EXPECT_EQ(formatRecord("2024-01-02T03:04:05.006+01:00", Level::Debug, "subscription started",
                         {{"component", "graphql"}, {"id", "1"}, {"bad key", "v"}}),
            "time=2024-01-02T03:04:05.006+01:00 level=DEBUG msg=\"subscription started\" component=graphql id=1 "
            "\"bad key\"=v");
  EXPECT_EQ(formatRecord("T", Level::Warn, "", {}), "time=T level=WARN msg=\"\"");
  EXPECT_EQ(formatRecord("T", Level::Error, "x", {}), "time=T level=ERROR msg=x");
}

TEST(LogRedact, MasksUuidsAndBearerTokens) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"user=6ba7b810-9dad-11d1-80b4-00c04fd430c8 ok", "user=[REDACTED_UUID] ok"},
      {"6BA7B810-9DAD-11D1-80B4-00C04FD430C8", "[REDACTED_UUID]"},
      {"a 6ba7b810-9dad-11d1-80b4-00c04fd430c8,6ba7b810-9dad-11d1-80b4-00c04fd430c9",
       "a [REDACTED_UUID],[REDACTED_UUID]"},
      {"6ba7b8109dad11d180b400c04fd430c8", "6ba7b8109dad11d180b400c04fd430c8"},
      {"Authorization: Bearer eyJh.bG-ci_O~i+J/IU==", "Authorization: Bearer [REDACTED_TOKEN]"},
      {"bearer\t\tabc rest", "Bearer [REDACTED_TOKEN] rest"},
      {"BEARER abc", "Bearer [REDACTED_TOKEN]"},
      {"Bearer abc!def", "Bearer [REDACTED_TOKEN]!def"},
      {"Bearer abc=def", "Bearer [REDACTED_TOKEN]def"},
      {"token eyJhbGciOiJIUzI1NiJ9 alone", "token eyJhbGciOiJIUzI1NiJ9 alone"},
      {"Bearer ", "Bearer "},
      {"Bearer\nabc", "Bearer [REDACTED_TOKEN]"},
      // UUIDs go first, so a UUID-shaped token leaves nothing for the second pattern.
      {"Bearer 6ba7b810-9dad-11d1-80b4-00c04fd430c8", "Bearer [REDACTED_UUID]"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact(c.in), c.out) << c.in;
}

std::string drain(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

TEST(LogRedact, WriterReportsInputLengthOrTargetError) {
  int fds[2];
  ASSERT_EQ(vt::testing::makePipe(fds), 0);
  std::string in = "Bearer abcdefghijklmnopqrstuvwxyz0123456789 x";
  auto n = redactingWrite(fds[1], in);
  ::close(fds[1]);
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(*n, in.size());
  EXPECT_EQ(drain(fds[0]), "Bearer [REDACTED_TOKEN] x");
  ::close(fds[0]);

  auto bad = redactingWrite(-1, "data");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().text(), "write: bad file descriptor");
}

// Captures what the logger writes to standard error while alive.
class StderrCapture {
 public:
  StderrCapture() {
    std::fflush(stderr);
    path_ = (std::filesystem::temp_directory_path() / ("vt-log-test-" + std::to_string(vt::testing::processId()))).string();
    // Binary on Windows too, so the captured lines keep their "\n".
    int fd = native::openPath(path_, O_RDWR | O_CREAT | O_TRUNC, 0600);
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~StderrCapture() { restore(); }
  std::string finish() {
    restore();
    auto text = readFile(path_);
    (void)native::removeFile(path_);
    return text.value_or("");
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
  }
  std::string path_;
  int saved_ = -1;
};

TEST(Logger, SilentWithoutDebug) {
  InitializeLogger(false);
  StderrCapture cap;
  logger().debug("d", {{"k", "v"}});
  logger().with("component", "graphql").error("e");
  logger().log(Level::Error, "x", {});
  EXPECT_EQ(cap.finish(), "");
}

TEST(Logger, DebugWritesMaskedRecordsWithComponentFirst) {
  InitializeLogger(true);
  StderrCapture cap;
  Logger rm = logger().with("component", "resource-manager");
  rm.info("fetched user", {{"user_id", "6BA7B810-9DAD-11D1-80B4-00C04FD430C8"}, {"auth", "Bearer tok.en"}});
  logger().debug("plain");
  std::string out = cap.finish();
  InitializeLogger(false);
  std::istringstream lines(out);
  std::string first, second, extra;
  ASSERT_TRUE(std::getline(lines, first));
  ASSERT_TRUE(std::getline(lines, second));
  EXPECT_FALSE(std::getline(lines, extra));
  const RE2 timePrefix(R"(time=\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d) (.*))");
  std::string rest;
  ASSERT_TRUE(RE2::FullMatch(first, timePrefix, nullptr, &rest)) << first;
  EXPECT_EQ(rest,
            "level=INFO msg=\"fetched user\" component=resource-manager user_id=[REDACTED_UUID] "
            "auth=\"Bearer [REDACTED_TOKEN]\"");
  ASSERT_TRUE(RE2::FullMatch(second, timePrefix, nullptr, &rest)) << second;
  EXPECT_EQ(rest, "level=DEBUG msg=plain");
}

TEST(Logger, ConcurrentRecordsStayWhole) {
  InitializeLogger(true);
  StderrCapture cap;
  std::string payload(3000, 'x');
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      Logger l = logger().with("component", std::string(1, 't').append(std::to_string(t)));
      for (int i = 0; i < 200; ++i) l.debug("tick", {{"payload", payload}});
    });
  }
  for (auto& th : threads) th.join();
  std::string out = cap.finish();
  InitializeLogger(false);
  std::istringstream lines(out);
  std::string line;
  int count = 0;
  const RE2 whole(R"(time=\S+ level=DEBUG msg=tick component=t[0-3] payload=(x+))");
  std::string got;
  while (std::getline(lines, line)) {
    ++count;
    EXPECT_TRUE(RE2::FullMatch(line, whole, &got)) << line.substr(0, 120);
    EXPECT_EQ(got.size(), payload.size());
  }
  EXPECT_EQ(count, 800);
}

}  // namespace
}  // namespace vt::core::log
