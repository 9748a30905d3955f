// Text that came from the network or from the AI service, made safe to
// show to a person.
//
// A server, or whoever chose what an app writes to its log, must not be able
// to drive the user's terminal: retitle the window (ESC ] 0; ... BEL), clear
// the screen (ESC [2J), write the clipboard (OSC 52) or overwrite a line
// with a carriage return. So such text never reaches the screen with raw
// control characters other than tab and line feed; the others are shown in
// one visible form, that of Go's %q verb without the quotes:
//
//   \a \b \f \r \v   BEL, backspace, form feed, carriage return, vertical tab
//   \xNN             every other C0 control (ESC is \x1b) and DEL (\x7f);
//                    also a byte 0x80-0x9F that is not part of a valid UTF-8
//                    sequence, which a terminal in an 8-bit mode would take
//                    for a C1 control
//   \u00NN           the C1 controls U+0080-U+009F (UTF-8 C2 80 - C2 9F;
//                    U+009B is a one-character CSI)
//
// A carriage return directly before a line feed is part of the line end and
// is dropped: the terminal shows the same, and Windows-style lines do not
// sprout a "\r" each. Everything else passes unchanged: printable text,
// backslashes (not doubled, so a literal "\x1b" in the text looks the same
// as an escaped ESC; the form is for reading, not for decoding back) and
// invalid UTF-8 other than the bytes above. Lower-case hex digits.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vt::console {

// `text` with its control characters in the visible form above. Text
// without any comes back byte for byte.
[[nodiscard]] std::string terminalSafe(std::string_view text);

// The same cleaning for a log stream on a terminal, where colour is welcome:
// SGR sequences (ESC [ digits ; : ... m, at most 64 parameter bytes) pass
// as they are; every other escape sequence is neutralised by showing its
// ESC as \x1b (the rest of it is then plain text). Text arrives in pieces
// (an over-long line is cut into pieces of a fixed size), so the few bytes
// that may be the start of an SGR sequence, of a UTF-8 character or of a
// CR LF at the end of a piece wait for the next piece: the output is the
// same wherever the cuts fall, and memory stays constant.
class TerminalLogFilter {
 public:
  // Cleans `piece`, the next part of the current line. `lineEnds` says that
  // a line feed follows it (the caller writes that itself); then nothing is
  // held back. Otherwise more of the same line follows.
  [[nodiscard]] std::string filter(std::string_view piece, bool lineEnds);

 private:
  std::string carry_;
};

// A log stream on its way to standard output: through a TerminalLogFilter
// when standard output is a terminal (stdoutIsTerminal, decided once),
// byte for byte anywhere else. Written into stdio's buffer; the caller
// flushes standard output.
class LogOutput {
 public:
  LogOutput();
  // The next piece of the current line, as TerminalLogFilter::filter takes it.
  void write(std::string_view piece, bool lineEnds);
  // The line feed that ends a line.
  void endLine();

 private:
  std::optional<TerminalLogFilter> forTerminal_;
};

}  // namespace vt::console
