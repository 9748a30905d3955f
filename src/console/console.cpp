// Console output and prompts. The colour decision is taken once, from
// standard output, and applies to both streams. Coloured texts are wrapped
// whole, line break included, in the SGR sequence and a reset.
#include "console/console.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "console/alert.h"
#include "console/stdin_reader.h"
#include "console/terminal_text.h"
#include "core/utf8.h"
#include "json/encode.h"
#include "os/os.h"

namespace vt::console {

namespace {

// NO_COLOR turns colour off only when set and non-empty; TERM must equal "dumb" exactly.
bool decideColor() {
  const char* noColor = std::getenv("NO_COLOR");
  if (noColor != nullptr && *noColor != '\0') return false;
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::string_view(term) == "dumb") return false;
  return stdoutIsTerminal();
}

// A batch holding at least this many bytes (65536) is written out early, so it never keeps more
// than one block plus the latest text.
constexpr std::size_t kBatchBlock = 64 * 1024;

// Standard output kept by the live OutputBatch objects.
struct Batch {
  // Guards depth and pending, and serialises every write on both streams.
  std::mutex mu;
  // Count of nested live OutputBatch objects; stdout text is held while above zero.
  int depth = 0;
  std::string pending;
};

// A function-local static, built on first use, so it exists whenever a Console or OutputBatch
// first touches it.
Batch& batch() {
  static Batch b;
  return b;
}

// errno says why a stream failed; only a lost reader ends the process.
void endIfReaderGone(std::FILE* stream) {
  // Called after a failed write or flush; errors other than EPIPE are ignored and output goes on.
  if (std::ferror(stream) && errno == EPIPE) os::endOnClosedOutput();
}

// Flushing at once makes each write reach the stream before the call returns.
void writeNow(std::FILE* stream, std::string_view text) {
  bufferOut(stream, text);
  if (std::fflush(stream) != 0) endIfReaderGone(stream);
}

// What a batch kept, written out (the caller holds the lock).
void drainLocked(Batch& b) {
  if (b.pending.empty()) return;
  writeNow(stdout, b.pending);
  b.pending.clear();
}

void drainBatch() {
  Batch& b = batch();
  std::lock_guard lock(b.mu);
  drainLocked(b);
}

// Every writeOut, writeErr and status-line write ends here, under the one lock.
void write(std::FILE* stream, std::string_view text) {
  Batch& b = batch();
  std::lock_guard lock(b.mu);
  // Only standard output is held during a batch; standard error is always written at once.
  if (stream == stdout && b.depth > 0) {
    b.pending += text;
    if (b.pending.size() >= kBatchBlock) drainLocked(b);
    return;
  }
  // Standard error and standard output may be the same terminal: keep the order.
  drainLocked(b);
  writeNow(stream, text);
}

class StandardStreams final : public Streams {
 public:
  void out(std::string_view text) override { write(stdout, text); }
  void err(std::string_view text) override { write(stderr, text); }
  std::string readLine() override {
    drainBatch();  // the question is on the screen before the answer is read
    return stdinReader().readLine();
  }
  bool inputEnded() override { return stdinReader().atEOF(); }
};

std::string wrapInSGR(std::string_view sgr, std::string_view text) {
  return "\x1b[" + std::string(sgr) + "m" + std::string(text) + "\x1b[0m";
}

}  // namespace

// One process-wide instance; Console and the free functions all write through it.
Streams& standardStreams() {
  static StandardStreams streams;
  return streams;
}

// Colour is fixed when this first runs; setJSONMode and jsonMode act on this instance.
Console& standardConsole() {
  static Console console(standardStreams(), colorEnabled());
  return console;
}

std::string Console::paint(std::string_view sgr, std::string_view text) const {
  if (!color_) return std::string(text);
  return wrapInSGR(sgr, text);
}

// A line meant for people: nothing in JSON mode.
void Console::human(std::string_view sgr, std::string_view marker, std::string_view text) {
  if (json_) return;
  writeOut(paint(sgr, std::string(marker) + std::string(text) + "\n"));
}

// Only the two-space indent and the key padded to 12 are coloured, e.g. "  Name        " then the
// plain value; unlike human, this prints in JSON mode too.
void Console::keyValue(std::string_view sgr, std::string_view key, std::string_view value) {
  writeOut(paint(sgr, "  " + core::padRight(key, 12)) + std::string(value) + "\n");
}

// The four status lines differ only in colour and marker; human drops them in JSON mode.
void Console::printInfo(std::string_view text) { human(kGrey, "  \u2139\uFE0F   ", text); }
void Console::printSuccess(std::string_view text) { human(kGreen, "  \u2705  ", text); }
void Console::printWarn(std::string_view text) { human(kBoldYellow, "  \u26A0\uFE0F  ", text); }
void Console::printTip(std::string_view text) { human(kGrey, "  \U0001F4A1 ", text); }

// A blank line sits before and after the heading; the heading's own line break is inside the
// coloured span.
void Console::printHeader(std::string_view text) {
  if (json_) return;
  writeOut("\n" + paint(kHeading, std::string(text) + "\n") + "\n");
}

void Console::printTitle(std::string_view text) { human(kHeading, "", text); }
void Console::printNote(std::string_view text) { human(kGrey, "", text); }

void Console::printAlert(std::string_view text) {
  if (json_) return;
  std::string border;
  // 62 double bars form the top, divider and bottom edges.
  for (int i = 0; i < 62; ++i) border += "\u2550";
  std::string box = "\n";
  box += paint(kBoldYellow, "  \u2554" + border + "\u2557\n");
  box += paint(kBoldYellow,
               "  \u2551                    \u26A0\uFE0F   W A R N I N G   \u26A0\uFE0F                    \u2551\n");
  box += paint(kBoldYellow, "  \u2560" + border + "\u2563\n");
  // Each wrapped row is padded to 60 and framed by the side bars, coloured plain yellow instead of
  // bold.
  for (const auto& line : wrapAlertText(text))
    box += paint(kYellow, "  \u2551  " + core::padRight(line, 60) + " \u2551\n");
  box += paint(kBoldYellow, "  \u255A" + border + "\u255D\n");
  box += "\n";
  writeOut(box);
}

void Console::printKeyValue(std::string_view key, std::string_view value) { keyValue(kBoldWhite, key, value); }
void Console::printKeyValueCyan(std::string_view key, std::string_view value) { keyValue(kCyan, key, value); }

// Writes only in JSON mode; if encoding throws, the message goes to standard error and nothing
// reaches standard output.
void Console::printJSON(const json::Value& value) {
  if (!json_) return;
  std::string text;
  try {
    text = json::encodeIndent(value);
  } catch (const std::exception& e) {
    writeErr(std::string("json error: ") + e.what() + "\n");
    return;
  }
  writeOut(text + "\n");
}

// In JSON mode the error is one compact {"error": …} line on standard error; otherwise the text
// passes through terminalSafe first.
void Console::printError(const core::Error& error) {
  std::string text = sanitizeError(error);
  if (json_) {
    json::Value doc = json::Value::object();
    doc["error"] = text;
    writeErr(json::encode(doc) + "\n");
    return;
  }
  writeErr(paint(kBoldRed, "\n  \u274C  Error: " + terminalSafe(text) + "\n\n"));
}

// JSON mode never prompts and returns Unanswered, so callers can tell no answer from a No.
Answer Console::askQuestion(std::string_view question) {
  if (json_) return Answer::Unanswered;
  writeOut(paint(kBoldYellow, "\n  \u2753  " + std::string(question) + " [y/N]: "));
  const std::string answer = readLine();
  // An empty reply at end of input is Unanswered; an empty line typed by the user is No.
  if (answer.empty() && stdinAtEOF()) return Answer::Unanswered;
  // Only "y" in either case, with surrounding space allowed, is Yes: " Y " is Yes, "yes" is No.
  return core::toLower(core::trimSpace(answer)) == "y" ? Answer::Yes : Answer::No;
}

void setJSONMode(bool on) { standardConsole().setJSONMode(on); }
bool jsonMode() { return standardConsole().jsonMode(); }

// Queried once and cached for the process.
bool stdoutIsTerminal() {
  static const bool terminal = os::isTerminal(STDOUT_FILENO);
  return terminal;
}

bool colorEnabled() {
  static const bool enabled = decideColor();
  return enabled;
}

std::string paint(std::string_view sgr, std::string_view text) { return standardConsole().paint(sgr, text); }

std::string paintAlways(std::string_view sgr, std::string_view text) { return wrapInSGR(sgr, text); }

bool stderrIsTerminal() {
  static const bool terminal = os::isTerminal(STDERR_FILENO);
  return terminal;
}

// The status line needs standard error to be a terminal and JSON mode off.
bool statusLineEnabled() { return stderrIsTerminal() && !jsonMode(); }

// "\r" back to the line's start; "ESC [K" erases from the cursor to its end.
void drawStatusLine(std::string_view text) { write(stderr, "\r" + std::string(text) + "\x1b[K"); }
// Returns to column 0 and clears the line.
void eraseStatusLine() { write(stderr, "\r\x1b[K"); }

void printInfo(std::string_view text) { standardConsole().printInfo(text); }
void printSuccess(std::string_view text) { standardConsole().printSuccess(text); }
void printWarn(std::string_view text) { standardConsole().printWarn(text); }
void printTip(std::string_view text) { standardConsole().printTip(text); }
void printHeader(std::string_view text) { standardConsole().printHeader(text); }
void printTitle(std::string_view text) { standardConsole().printTitle(text); }
void printNote(std::string_view text) { standardConsole().printNote(text); }
void printAlert(std::string_view text) { standardConsole().printAlert(text); }
void printKeyValue(std::string_view key, std::string_view value) { standardConsole().printKeyValue(key, value); }
void printKeyValueCyan(std::string_view key, std::string_view value) {
  standardConsole().printKeyValueCyan(key, value);
}
void printJSON(const json::Value& value) { standardConsole().printJSON(value); }

// The text is trimmed first, then each known prefix or type name is removed or renamed.
std::string sanitizeError(const core::Error& error) {
  std::string text(core::trimSpace(error.text()));
  auto removeAll = [&text](std::string_view what, std::string_view with) {
    // Searching resumes after the inserted text, so a replacement is never matched again; with an
    // empty replacement it restarts at the same place, so "GraphQL error: GraphQL error: x"
    // becomes "x".
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
      text.replace(at, what.size(), with);
  };
  removeAll("error in ReadBody: ", "");
  removeAll("openapi3filter.RequestError", "request validation");
  removeAll("mutation error: ", "");
  removeAll("GraphQL error: ", "");
  return text;
}

void printError(const core::Error& error) { standardConsole().printError(error); }

// Batches nest: each constructor only raises the depth.
OutputBatch::OutputBatch() {
  Batch& b = batch();
  std::lock_guard lock(b.mu);
  ++b.depth;
}

OutputBatch::~OutputBatch() {
  Batch& b = batch();
  std::lock_guard lock(b.mu);
  // Only the outermost batch, on leaving scope, writes out what was kept.
  if (--b.depth == 0) drainLocked(b);
}

// Writes into the stdio buffer without flushing; a short write is checked for a lost reader.
void bufferOut(std::FILE* stream, std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), stream) != text.size()) endIfReaderGone(stream);
}

// Flushes only stdio's buffer; text held by a live batch stays held.
void flushOut() {
  if (std::fflush(stdout) != 0) endIfReaderGone(stdout);
}

void writeOut(std::string_view text) { standardStreams().out(text); }
void writeErr(std::string_view text) { standardStreams().err(text); }

Answer askQuestion(std::string_view question) { return standardConsole().askQuestion(question); }

bool askConfirm(std::string_view question) { return askQuestion(question) == Answer::Yes; }

std::string readLine() { return standardStreams().readLine(); }
bool stdinAtEOF() { return standardStreams().inputEnded(); }

// show writes the prompt and drains any batch so it is visible before input is read; shown records
// that it has run.
std::string readPassword(std::string_view prompt) {
  StdinReader& reader = stdinReader();
  bool shown = false;
  const auto show = [&] {
    writeOut(prompt);
    drainBatch();
    shown = true;
  };
  // Text already read ahead is the answer; only a fresh line is read unechoed.
  if (!reader.hasBuffered() && os::isTerminal(STDIN_FILENO)) {
    // show is handed to the no-echo read, which decides when the prompt appears.
    if (auto line = os::readLineNoEcho(STDIN_FILENO, show)) {
      std::string s = *line;
      while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
      return s;
    }
  }
  // When input is buffered, not a terminal, or the no-echo read gives nothing, the prompt appears
  // once and the line is read with echo.
  if (!shown) show();
  return reader.readLine();
}

}  // namespace vt::console
