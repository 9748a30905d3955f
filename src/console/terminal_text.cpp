#include "console/terminal_text.h"

#include <cstdio>

#include "console/console.h"
#include "core/utf8.h"

namespace vt::console {
namespace {

// What follows the text being cleaned: more of the same line, the line
// feed that ends it, or nothing at all.
enum class After { More, LineFeed, Nothing };

constexpr std::size_t kMaxSGRParams = 64;
constexpr std::size_t kUndecided = std::string_view::npos;

bool isPlain(unsigned char c) { return (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n'; }

// The visible form of one control character or stray byte: Go's %q
// without its quotes.
void appendEscaped(std::string& out, std::string_view control) {
  const std::string quoted = core::quoteGo(control);
  out.append(quoted, 1, quoted.size() - 2);
}

// Length of the SGR sequence that `s` (starting with ESC) begins with; 0
// when it begins none; kUndecided when `s` ends before that can be told.
std::size_t sgrLength(std::string_view s) {
  if (s.size() < 2) return kUndecided;
  if (s[1] != '[') return 0;
  for (std::size_t i = 2; i < s.size(); ++i) {
    const char c = s[i];
    if (c == 'm') return i + 1;
    const bool param = (c >= '0' && c <= '9') || c == ';' || c == ':';
    if (!param || i - 1 > kMaxSGRParams) return 0;
  }
  return kUndecided;
}

// `s` (starting with a byte that does not decode) is the beginning of a
// UTF-8 character whose remaining bytes may still come.
bool truncatedUtf8(std::string_view s) {
  const auto lead = static_cast<unsigned char>(s[0]);
  const std::size_t size = lead >= 0xC2 && lead <= 0xDF   ? 2
                           : lead >= 0xE0 && lead <= 0xEF ? 3
                           : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                          : 0;
  if (s.size() >= size) return false;
  for (std::size_t i = 1; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80 || c > 0xBF) return false;
  }
  return true;
}

// Appends the cleaned form of `s` to `out` and returns how many bytes of
// `s` it used: all of them, except (when `after` is More) a tail whose
// meaning depends on the bytes still to come.
std::size_t clean(std::string_view s, bool keepSGR, After after, std::string& out) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t plainEnd = i;
    while (plainEnd < s.size() && isPlain(static_cast<unsigned char>(s[plainEnd]))) ++plainEnd;
    out.append(s.substr(i, plainEnd - i));
    i = plainEnd;
    if (i == s.size()) break;

    const std::string_view rest = s.substr(i);
    const auto c = static_cast<unsigned char>(rest[0]);
    if (c == '\r') {
      const bool last = rest.size() == 1;
      if (last && after == After::More) return i;
      const bool endsLine = last ? after == After::LineFeed : rest[1] == '\n';
      if (!endsLine) appendEscaped(out, rest.substr(0, 1));
      ++i;
      continue;
    }
    if (c == 0x1B && keepSGR) {
      std::size_t n = sgrLength(rest);
      if (n == kUndecided) {
        if (after == After::More) return i;
        n = 0;
      }
      if (n > 0) {
        out.append(rest.substr(0, n));
        i += n;
        continue;
      }
    }
    if (c < 0x80) {
      appendEscaped(out, rest.substr(0, 1));
      ++i;
      continue;
    }
    const core::DecodedRune d = core::decodeRune(rest);
    if (d.rune == core::kReplacementChar && d.size == 1) {
      if (after == After::More && truncatedUtf8(rest)) return i;
      if (c <= 0x9F) {
        appendEscaped(out, rest.substr(0, 1));
      } else {
        out.push_back(static_cast<char>(c));
      }
      ++i;
      continue;
    }
    if (d.rune >= 0x80 && d.rune <= 0x9F) {
      appendEscaped(out, rest.substr(0, d.size));
    } else {
      out.append(rest.substr(0, d.size));
    }
    i += d.size;
  }
  return s.size();
}

}  // namespace

std::string terminalSafe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  (void)clean(text, false, After::Nothing, out);
  return out;
}

std::string TerminalLogFilter::filter(std::string_view piece, bool lineEnds) {
  std::string joined;
  std::string_view data = piece;
  if (!carry_.empty()) {
    joined = carry_;
    joined.append(piece);
    data = joined;
  }
  std::string out;
  out.reserve(data.size());
  const std::size_t used = clean(data, true, lineEnds ? After::LineFeed : After::More, out);
  carry_.assign(data.substr(used));
  return out;
}

namespace {

void writeStdout(std::string_view text) { bufferOut(stdout, text); }

}  // namespace

LogOutput::LogOutput() {
  if (stdoutIsTerminal()) forTerminal_.emplace();
}

void LogOutput::write(std::string_view piece, bool lineEnds) {
  if (forTerminal_) {
    writeStdout(forTerminal_->filter(piece, lineEnds));
  } else {
    writeStdout(piece);
  }
}

void LogOutput::endLine() { writeStdout("\n"); }

}  // namespace vt::console
