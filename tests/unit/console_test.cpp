#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "console/alert.h"
#include "console/console.h"
#include "console/stdin_reader.h"

namespace vt::console {
namespace {

// The test's standard input replaced by a pipe holding `text`, for the
// length of one scope; the process-wide reader reads from it.
class StdinFrom {
 public:
  explicit StdinFrom(const std::string& text) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    EXPECT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fds[1]);
    saved_ = ::dup(STDIN_FILENO);
    ::dup2(fds[0], STDIN_FILENO);
    ::close(fds[0]);
  }
  ~StdinFrom() {
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

TEST(Alert, WrapsAtTheLastLateSpaceOrAtSixtyBytes) {
  const std::string sixty(60, 'a');
  const std::string late = std::string(45, 'b') + " " + std::string(15, 'c');   // 61 bytes, space at 45
  const std::string early = std::string(40, 'd') + " " + std::string(20, 'e');  // 61 bytes, space at 40
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {sixty, {sixty}},
      {sixty + "z", {sixty, "z"}},
      {late, {std::string(45, 'b'), std::string(15, 'c')}},
      {early, {early.substr(0, 60), "e"}},
      {"  short  ", {"  short  "}},  // fits: kept as given
      {std::string(59, 'f') + "    g", {std::string(59, 'f'), "g"}},
      {"", {}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(wrapAlertText(text), want) << text;
}

TEST(Alert, BoxRowsArePaddedByCodePoints) {
  ::testing::internal::CaptureStdout();
  printAlert("héllo");
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("  ║  héllo" + std::string(55, ' ') + " ║\n"), std::string::npos);
  EXPECT_TRUE(out.starts_with("\n  ╔"));
  EXPECT_TRUE(out.ends_with("╝\n\n"));
}

TEST(Sanitize, StripsClientPhrases) {
  EXPECT_EQ(sanitizeError(Error("  mutation error: GraphQL error: app name taken \n")), "app name taken");
  EXPECT_EQ(sanitizeError(Error("error in ReadBody: openapi3filter.RequestError: bad email")),
            "request validation: bad email");
  EXPECT_EQ(sanitizeError(Error("plain")), "plain");
}

TEST(Prompt, ConfirmAnswers) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"y\n", true}, {"Y\n", true}, {" y \n", true}, {"y\r\n", true}, {"y", true},
      {"yes\n", false}, {"n\n", false}, {"\n", false}, {"", false},
  };
  ::testing::internal::CaptureStdout();
  for (const auto& [answer, want] : cases) {
    StdinFrom in(answer);
    EXPECT_EQ(askConfirm("Go?"), want) << answer;
    EXPECT_EQ(readLine(), "") << answer;  // each answer consumed whole
  }
  (void)::testing::internal::GetCapturedStdout();
}

TEST(Prompt, PipedAnswersEachReachTheirPrompt) {
  StdinFrom in("first\r\nsecond\n\nlast");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(readLine(), "first");
  EXPECT_TRUE(askConfirm("Sure?") == false);  // "second" is not "y"
  EXPECT_EQ(readLine(), "");
  EXPECT_FALSE(stdinAtEOF());
  EXPECT_EQ(readPassword(), "last");  // not a terminal: read as a line
  EXPECT_EQ(readLine(), "");
  EXPECT_TRUE(stdinAtEOF());
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "\n  ❓  Sure? [y/N]: ");  // no colour: not a terminal
}

TEST(Prompt, JSONModeAsksNothing) {
  setJSONMode(true);
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(askConfirm("Delete?"));
  printInfo("hidden");
  printHeader("hidden");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  setJSONMode(false);
}

TEST(Output, PlainLinesWithoutATerminal) {
  ASSERT_FALSE(colorEnabled());  // standard output is captured, not a terminal
  ::testing::internal::CaptureStdout();
  printInfo("i {}", 1);
  printSuccess("s");
  printWarn("w");
  printTip("t");
  printHeader("H");
  printKeyValue("Name:", "x");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "  ℹ️   i 1\n  ✅  s\n  ⚠️  w\n  💡 t\n\nH\n\n  Name:       x\n");
}

TEST(Output, ErrorAsOneJSONLine) {
  setJSONMode(true);
  ::testing::internal::CaptureStderr();
  printError(Error("GraphQL error: a <b> & \"c\"\nd"));
  std::string err = ::testing::internal::GetCapturedStderr();
  setJSONMode(false);
  EXPECT_EQ(err, "{\"error\":\"a \\u003cb\\u003e \\u0026 \\\"c\\\"\\nd\"}\n");

  ::testing::internal::CaptureStderr();
  printError(Error("boom"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "\n  ❌  Error: boom\n\n");
}

TEST(Output, JSONDocumentOnlyInJSONMode) {
  json::Value v = json::Value::object();
  v["b"] = 1;
  v["a"] = json::Value::array();
  ::testing::internal::CaptureStdout();
  printJSON(v);
  setJSONMode(true);
  printJSON(v);
  setJSONMode(false);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "{\n  \"b\": 1,\n  \"a\": []\n}\n");
}

}  // namespace
}  // namespace vt::console
