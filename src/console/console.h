// Every line meant for a person goes through here: one look (two-space
// indent, emoji marker, colour per kind), one JSON-mode switch that silences
// it all, and one shared reader of standard input for every prompt.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/error.h"
#include "json/value.h"

namespace vt::console {

// askConfirm's question, telling a "no" from a question nobody could answer:
// JSON mode (not asked), or standard input ending before any answer.
enum class Answer { Yes, No, Unanswered };

// Where a console's text goes and whence its answers come: the process's
// standard streams (standardStreams), or captured text in a test.
class Streams {
 public:
  virtual ~Streams() = default;
  virtual void out(std::string_view text) = 0;
  virtual void err(std::string_view text) = 0;
  // One line without its line end; empty at end of input.
  [[nodiscard]] virtual std::string readLine() = 0;
  // True once input has reached its end (nothing more to read).
  [[nodiscard]] virtual bool inputEnded() = 0;
};

// Standard output (batched, see OutputBatch), standard error and the one
// shared reader of standard input.
[[nodiscard]] Streams& standardStreams();

// One run's console: its streams and modes, and every line meant for a
// person in the program's one look. A command receives it; the free
// functions below are the process's own (standardConsole()).
class Console {
 public:
  Console(Streams& streams, bool color) : streams_(streams), color_(color) {}

  void setJSONMode(bool on) { json_ = on; }
  [[nodiscard]] bool jsonMode() const { return json_; }
  [[nodiscard]] bool colorEnabled() const { return color_; }
  // `text` wrapped in the SGR attributes when colour is on.
  [[nodiscard]] std::string paint(std::string_view sgr, std::string_view text) const;

  void printInfo(std::string_view text);
  void printSuccess(std::string_view text);
  void printWarn(std::string_view text);
  void printTip(std::string_view text);
  void printHeader(std::string_view text);
  void printTitle(std::string_view text);
  void printNote(std::string_view text);
  void printAlert(std::string_view text);
  void printKeyValue(std::string_view key, std::string_view value);
  void printKeyValueCyan(std::string_view key, std::string_view value);
  void printJSON(const json::Value& value);
  void printError(const core::Error& error);
  void writeOut(std::string_view text) { streams_.out(text); }
  void writeErr(std::string_view text) { streams_.err(text); }

  // The yes/no question of askQuestion below.
  [[nodiscard]] Answer askQuestion(std::string_view question);
  [[nodiscard]] std::string readLine() { return streams_.readLine(); }
  [[nodiscard]] bool stdinAtEOF() { return streams_.inputEnded(); }

  template <typename... A>
  void printInfo(fmt::format_string<A...> f, A&&... a) {
    printInfo(std::string_view(fmt::format(f, std::forward<A>(a)...)));
  }
  template <typename... A>
  void printSuccess(fmt::format_string<A...> f, A&&... a) {
    printSuccess(std::string_view(fmt::format(f, std::forward<A>(a)...)));
  }
  template <typename... A>
  void printWarn(fmt::format_string<A...> f, A&&... a) {
    printWarn(std::string_view(fmt::format(f, std::forward<A>(a)...)));
  }
  template <typename... A>
  void printTip(fmt::format_string<A...> f, A&&... a) {
    printTip(std::string_view(fmt::format(f, std::forward<A>(a)...)));
  }

 private:
  void human(std::string_view sgr, std::string_view marker, std::string_view text);
  void keyValue(std::string_view sgr, std::string_view key, std::string_view value);

  Streams& streams_;
  bool color_;
  bool json_ = false;
};

// The process's console: the standard streams, colour as colorEnabled()
// decides, JSON mode as the global --json flag sets it.
[[nodiscard]] Console& standardConsole();

// The process-wide JSON mode (global --json flag).
void setJSONMode(bool on);
[[nodiscard]] bool jsonMode();

// Whether standard output is a terminal: decided once, at first use.
[[nodiscard]] bool stdoutIsTerminal();
// Whether colour escape sequences are written: decided once, from standard
// output being a terminal, NO_COLOR unset or empty, TERM not "dumb".
[[nodiscard]] bool colorEnabled();
// `text` wrapped in the SGR attributes (for example "33;1") when colour is on.
[[nodiscard]] std::string paint(std::string_view sgr, std::string_view text);
// The same wrapping whatever colorEnabled() says. Only for the scan report,
// which carries its colour everywhere: a pipe or a file it is written to
// gets the escape sequences too.
[[nodiscard]] std::string paintAlways(std::string_view sgr, std::string_view text);

// Whether standard error is a terminal: decided once, at first use.
[[nodiscard]] bool stderrIsTerminal();
// A transient status line (a progress indicator) on standard error: shown
// only when standard error is a terminal and JSON mode is off. Drawing
// replaces the line's earlier text; erasing leaves the cursor at its start.
[[nodiscard]] bool statusLineEnabled();
void drawStatusLine(std::string_view text);
void eraseStatusLine();

// The SGR attributes of the program's colours.
inline constexpr std::string_view kGrey = "90";
inline constexpr std::string_view kGreen = "32";
inline constexpr std::string_view kBoldYellow = "33;1";
inline constexpr std::string_view kYellow = "33";
inline constexpr std::string_view kHeading = "36;1;4";
inline constexpr std::string_view kBoldWhite = "37;1";
inline constexpr std::string_view kCyan = "36";
inline constexpr std::string_view kBoldRed = "31;1";

// Output operations. Callers format with fmt ("{}"); widths that count code
// points use vt::padRight from core/utf8.h.
void printInfo(std::string_view text);
void printSuccess(std::string_view text);
void printWarn(std::string_view text);
void printTip(std::string_view text);
void printHeader(std::string_view text);
// The heading's colour on one line, without the empty lines around it.
void printTitle(std::string_view text);
// A grey line without a marker.
void printNote(std::string_view text);
void printAlert(std::string_view text);
void printKeyValue(std::string_view key, std::string_view value);
// The same layout with the cyan label (the "URL:" line of a finished deploy).
void printKeyValueCyan(std::string_view key, std::string_view value);
// Only in JSON mode: the value indented by two spaces and a line break.
void printJSON(const json::Value& value);
// The one final error report of a run (standard error). Its text may carry
// a server's words, so as text its control characters are shown escaped
// (console/terminal_text.h); the JSON form is left to the encoder.
void printError(const core::Error& error);
[[nodiscard]] std::string sanitizeError(const core::Error& error);

template <typename... A>
void printInfo(fmt::format_string<A...> f, A&&... a) {
  standardConsole().printInfo(f, std::forward<A>(a)...);
}
template <typename... A>
void printSuccess(fmt::format_string<A...> f, A&&... a) {
  standardConsole().printSuccess(f, std::forward<A>(a)...);
}
template <typename... A>
void printWarn(fmt::format_string<A...> f, A&&... a) {
  standardConsole().printWarn(f, std::forward<A>(a)...);
}
template <typename... A>
void printTip(fmt::format_string<A...> f, A&&... a) {
  standardConsole().printTip(f, std::forward<A>(a)...);
}

// While one is alive, what goes to standard output is kept and written in
// blocks of up to 64 KiB rather than a write() per line (a listing of
// thousands of rows); it is written out before anything goes to standard
// error or a prompt reads an answer, and when the last batch ends.
class OutputBatch {
 public:
  OutputBatch();
  ~OutputBatch();
  OutputBatch(const OutputBatch&) = delete;
  OutputBatch& operator=(const OutputBatch&) = delete;
};

// Write text to standard output / standard error as is (for the few texts
// printed directly).
void writeOut(std::string_view text);
void writeErr(std::string_view text);
// Standard output's buffer to its reader. Here and in every write above, a
// reader that has gone (a closed pipe: `vt logs | head -n1`) ends the
// process at once and quietly (os::endOnClosedOutput).
void flushOut();
// `text` into a stream's buffer, unflushed, ending the process as above
// should the buffer's flush find the reader gone.
void bufferOut(std::FILE* stream, std::string_view text);

// Prompts. All read through one shared buffered reader of standard input, so
// answers piped in together all reach their prompts.
[[nodiscard]] bool askConfirm(std::string_view question);
[[nodiscard]] Answer askQuestion(std::string_view question);
// One line without its line end; empty at end of input.
[[nodiscard]] std::string readLine();
// True once standard input has reached its end (nothing more to read).
[[nodiscard]] bool stdinAtEOF();
// Shows `prompt` and reads one line: without echo when standard input is a
// terminal (echo goes off before the prompt shows), else as readLine.
[[nodiscard]] std::string readPassword(std::string_view prompt);

}  // namespace vt::console
