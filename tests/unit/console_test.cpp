#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "console/alert.h"
#include "console/console.h"
#include "console/stdin_reader.h"
#include "console/terminal_text.h"
#include "json/value.h"
#include "test_platform.h"

namespace vt::console {
namespace {

// The test's standard input replaced by a pipe holding `text`, for the
// length of one scope; the process-wide reader reads from it.
class StdinFrom {
 public:
  explicit StdinFrom(const std::string& text) {
    int fds[2];
    EXPECT_EQ(vt::testing::makePipe(fds), 0);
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
  EXPECT_EQ(sanitizeError(core::Error("  mutation error: GraphQL error: app name taken \n")), "app name taken");
  EXPECT_EQ(sanitizeError(core::Error("error in ReadBody: openapi3filter.RequestError: bad email")),
            "request validation: bad email");
  EXPECT_EQ(sanitizeError(core::Error("plain")), "plain");
}

TEST(Prompt, ConfirmAnswers) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"y\n", true},    {"Y\n", true},  {" y \n", true}, {"y\r\n", true}, {"y", true},
      {"yes\n", false}, {"n\n", false}, {"\n", false},   {"", false},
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
  EXPECT_EQ(readPassword("Password: "), "last");  // not a terminal: read as a line
  EXPECT_EQ(readLine(), "");
  EXPECT_TRUE(stdinAtEOF());
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "\n  ❓  Sure? [y/N]: Password: ");  // no colour: not a terminal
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

// A console of its own streams: what it writes lands there alone, coloured
// as it was told, and its answers come from there.
class TextStreams final : public Streams {
 public:
  void out(std::string_view text) override { out_ += text; }
  void err(std::string_view text) override { err_ += text; }
  std::string readLine() override {
    if (lines_.empty()) return {};
    std::string line = lines_.front();
    lines_.erase(lines_.begin());
    return line;
  }
  bool inputEnded() override { return lines_.empty(); }
  std::string out_, err_;
  std::vector<std::string> lines_;
};

TEST(Output, AConsoleWritesToItsOwnStreamsInItsOwnModes) {
  struct Case {
    const char* name;
    bool color;
    bool json;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"plain", false, false, "  \u2705  done\n  Name:       x\n", "\n  \u274C  Error: boom\n\n"},
      {"coloured", true, false, "\x1b[32m  \u2705  done\n\x1b[0m\x1b[37;1m  Name:       \x1b[0mx\n",
       "\x1b[31;1m\n  \u274C  Error: boom\n\n\x1b[0m"},
      {"json", false, true, "  Name:       x\n{\n  \"ok\": true\n}\n", "{\"error\":\"boom\"}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextStreams streams;
    Console console(streams, c.color);
    console.setJSONMode(c.json);
    ::testing::internal::CaptureStdout();
    console.printSuccess("{}", "done");
    console.printKeyValue("Name:", "x");
    console.printJSON(json::Value{{"ok", true}});
    console.printError(core::Error("boom"));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");  // nothing reaches the process's own
    EXPECT_EQ(streams.out_, c.out);
    EXPECT_EQ(streams.err_, c.err);
  }
}

TEST(Prompt, AConsoleAsksThroughItsOwnStreams) {
  struct Case {
    std::vector<std::string> lines;
    bool json;
    Answer answer;
  };
  const Case cases[] = {
      {{" Y "}, false, Answer::Yes},
      {{"nope"}, false, Answer::No},
      {{}, false, Answer::Unanswered},    // input ended before an answer
      {{"y"}, true, Answer::Unanswered},  // JSON mode asks nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines.empty() ? "(none)" : c.lines.front());
    TextStreams streams;
    streams.lines_ = c.lines;
    Console console(streams, false);
    console.setJSONMode(c.json);
    EXPECT_EQ(console.askQuestion("Go on?"), c.answer);
    EXPECT_EQ(streams.out_, c.json ? "" : "\n  \u2753  Go on? [y/N]: ");
  }
}

TEST(Output, ErrorAsOneJSONLine) {
  setJSONMode(true);
  ::testing::internal::CaptureStderr();
  printError(core::Error("GraphQL error: a <b> & \"c\"\nd"));
  std::string err = ::testing::internal::GetCapturedStderr();
  setJSONMode(false);
  EXPECT_EQ(err, "{\"error\":\"a \\u003cb\\u003e \\u0026 \\\"c\\\"\\nd\"}\n");

  ::testing::internal::CaptureStderr();
  printError(core::Error("boom"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "\n  ❌  Error: boom\n\n");
}

TEST(Output, ErrorTextCannotDriveTheTerminal) {
  // A server's body inside the error: a title change and a screen clear.
  const core::Error error("logs request failed (HTTP 500): \x1b]0;pwned\x07\x1b[2Jgone\r\n\tat line 1\n");
  ::testing::internal::CaptureStderr();
  printError(error);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "\n  ❌  Error: logs request failed (HTTP 500): \\x1b]0;pwned\\a\\x1b[2Jgone\n\tat line 1\n\n");

  // JSON is the encoder's business: escaped as JSON, nothing else.
  setJSONMode(true);
  ::testing::internal::CaptureStderr();
  printError(core::Error("bad \x1b[2J\x07"));
  std::string json = ::testing::internal::GetCapturedStderr();
  setJSONMode(false);
  EXPECT_EQ(json, "{\"error\":\"bad \\u001b[2J\\u0007\"}\n");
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

// Without a terminal the same texts come out plain, and the scan report's
// colour does not depend on one.
TEST(Output, TitleNoteAndAlwaysPaintedWithoutATerminal) {
  ASSERT_FALSE(colorEnabled());
  ::testing::internal::CaptureStdout();
  printTitle("vantora-app");
  printNote("No apps found.");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "vantora-app\nNo apps found.\n");
  EXPECT_EQ(paint("1;31", "red"), "red");
  EXPECT_EQ(paintAlways("1;31", "red"), "\x1b[1;31mred\x1b[0m");
}

TEST(Output, StatusLineRedrawsOneLineOfStandardError) {
  ::testing::internal::CaptureStderr();
  drawStatusLine("  Uploading 1 B");
  drawStatusLine("  Uploading 2 B");
  eraseStatusLine();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "\r  Uploading 1 B\x1b[K\r  Uploading 2 B\x1b[K\r\x1b[K");
  setJSONMode(true);
  EXPECT_FALSE(statusLineEnabled());
  setJSONMode(false);
  EXPECT_EQ(statusLineEnabled(), isatty(STDERR_FILENO) == 1);
}

// ---- server text shown on a terminal ----------------------------------------

struct SafeCase {
  std::string name, in, want;
};

TEST(TerminalSafe, ControlCharactersShownEscaped) {
  const std::vector<SafeCase> cases = {
      {"plain text is untouched", "app-1 synced: ok", "app-1 synced: ok"},
      {"tab and line feed stay", "a\tb\nc", "a\tb\nc"},
      {"window title (OSC 0 ... BEL)", "\x1b]0;pwned\x07", "\\x1b]0;pwned\\a"},
      {"clipboard write (OSC 52 ... ST)", "\x1b]52;c;ZWNobyBoaQ==\x1b\\", "\\x1b]52;c;ZWNobyBoaQ==\\x1b\\"},
      {"screen clear", "\x1b[2J\x1b[H", "\\x1b[2J\\x1b[H"},
      {"colour is not kept outside logs", "\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
      {"lone carriage return", "ok\rFAKE", "ok\\rFAKE"},
      {"carriage return at the very end", "ok\r", "ok\\r"},
      {"CR LF is a line end", "one\r\ntwo\r\n", "one\ntwo\n"},
      {"CR CR LF: only the last belongs to the line end", "a\r\r\n", "a\\r\n"},
      {"named C0 escapes", "\a\b\f\v", "\\a\\b\\f\\v"},
      {"other C0 controls and DEL", std::string("\0\x01\x1f\x7f", 4), "\\x00\\x01\\x1f\\x7f"},
      {"C1 CSI (U+009B) and NEL (U+0085)",
       "\xc2\x9b"
       "2J \xc2\x85",
       "\\u009b2J \\u0085"},
      {"first and last C1", "\xc2\x80\xc2\x9f", "\\u0080\\u009f"},
      {"no-break space and other text stay", "\xc2\xa0 héllo € 🚀 \xef\xbf\xbd", "\xc2\xa0 héllo € 🚀 \xef\xbf\xbd"},
      {"a stray byte 0x80-0x9f",
       "a\x9b"
       "b\x80",
       "a\\x9bb\\x80"},
      {"other invalid UTF-8 stays as it is", "\xff\xfe\xc3(\xe2\x82", "\xff\xfe\xc3(\xe2\\x82"},
      {"backslashes are not doubled", "C:\\logs\\x1b", "C:\\logs\\x1b"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(terminalSafe(c.in), c.want);
  }
}

// The whole line given at once, its line feed following.
std::string filterLine(std::string_view line) {
  TerminalLogFilter f;
  return f.filter(line, true);
}

TEST(TerminalLogFilter, KeepsColourNeutralisesTheRest) {
  const std::string longParams(64, '1');
  const std::vector<SafeCase> cases = {
      {"SGR colour and reset", "\x1b[1;31merror\x1b[0m done", "\x1b[1;31merror\x1b[0m done"},
      {"SGR without parameters", "\x1b[mx", "\x1b[mx"},
      {"SGR true colour with colons", "\x1b[38:2::255:0:0mx", "\x1b[38:2::255:0:0mx"},
      {"SGR of 64 parameter bytes", "\x1b[" + longParams + "m", "\x1b[" + longParams + "m"},
      {"65 parameter bytes is no SGR", "\x1b[" + longParams + "1m", "\\x1b[" + longParams + "1m"},
      {"screen clear", "\x1b[2J", "\\x1b[2J"},
      {"cursor hide (private parameter)", "\x1b[?25l", "\\x1b[?25l"},
      {"window title", "\x1b]0;pwned\x07", "\\x1b]0;pwned\\a"},
      {"clipboard write", "\x1b]52;c;aGk=\x07", "\\x1b]52;c;aGk=\\a"},
      {"8-bit CSI colour is not SGR",
       "\xc2\x9b"
       "31m",
       "\\u009b31m"},
      {"ESC at the end of the line", "tail\x1b", "tail\\x1b"},
      {"unfinished SGR at the end of the line", "tail\x1b[31", "tail\\x1b[31"},
      {"lone carriage return", "50%\r100%", "50%\\r100%"},
      {"CR before the line feed ends the line", "windows line\r", "windows line"},
      {"DEL and a stray 0x9b", "a\x7f\x9b", "a\\x7f\\x9b"},
      {"UTF-8 text", "héllo € 🚀", "héllo € 🚀"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(filterLine(c.in), c.want);
  }
}

// An over-long line reaches the filter in pieces; wherever the cuts fall,
// the output is what the whole line gives.
TEST(TerminalLogFilter, SameOutputWhereverTheLineIsCut) {
  const std::vector<std::string> lines = {
      "x\x1b[1;31mred\x1b[0m\x1b]0;t\x07 end",
      "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x9a\x80 \xc2\x9b\xc2\xa0",
      "bar\r",
      "a\r\rb\r\r",
      "\x1b[38:2::1:2:3m\x1b[2J\xe2\x82(\x9b",
  };
  for (const auto& line : lines) {
    const std::string whole = filterLine(line);
    for (std::size_t cut = 0; cut <= line.size(); ++cut) {
      for (std::size_t cut2 = cut; cut2 <= line.size(); ++cut2) {
        SCOPED_TRACE(::testing::Message() << terminalSafe(line) << " cut at " << cut << " and " << cut2);
        TerminalLogFilter f;
        std::string out = f.filter(std::string_view(line).substr(0, cut), false);
        out += f.filter(std::string_view(line).substr(cut, cut2 - cut), false);
        out += f.filter(std::string_view(line).substr(cut2), true);
        ASSERT_EQ(out, whole);
      }
    }
  }
}

// What waits for the next piece is a few bytes, never the line: an endless
// would-be SGR sequence is given up after its 64 parameter bytes.
TEST(TerminalLogFilter, HoldsBackOnlyAFewBytes) {
  TerminalLogFilter f;
  std::string out = f.filter("\x1b[", false);
  for (int i = 0; i < 65; ++i) out += f.filter("1", false);
  EXPECT_EQ(out, "\\x1b[" + std::string(65, '1'));

  TerminalLogFilter g;
  EXPECT_EQ(g.filter("done\xe2\x82", false), "done");  // a euro sign may follow
  EXPECT_EQ(g.filter("\xac", false), "\xe2\x82\xac");
  EXPECT_EQ(g.filter("x\r", false), "x");
  EXPECT_EQ(g.filter("y", true), "\\ry");
  // A new line starts clean.
  EXPECT_EQ(g.filter("\x1b[32mok", true), "\x1b[32mok");
}

// Standard output is captured here, not a terminal: the log stream passes
// as it came, escapes and all.
TEST(LogOutput, ByteForByteWithoutATerminal) {
  ASSERT_FALSE(stdoutIsTerminal());
  ::testing::internal::CaptureStdout();
  LogOutput out;
  out.write("\x1b]0;title\x07 half", false);
  out.write(" of it\r", true);
  out.endLine();
  std::fflush(stdout);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\x1b]0;title\x07 half of it\r\n");
}

}  // namespace
}  // namespace vt::console
