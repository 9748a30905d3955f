/*
 * Reproduces Go's text forms so that the parser's messages match a Go tool byte for byte.
 * goQuoteList renders "%#q" lists, back-quoting each word where Go would. parseGoInt follows
 * strconv.ParseInt with base prefixes and 64-bit range, and parseGoBool its boolean set. Each
 * parse failure carries strconv's own wording through numError.
 */
#include "cli/go_text.h"

#include <limits>

#include <fmt/format.h>

#include "core/utf8.h"

namespace vt::cli {

// Go's %q: the one implementation lives in core.
std::string goQuote(std::string_view s) { return core::quoteGo(s); }

namespace {

// A word can be back-quoted only when it is valid UTF-8 with no backquote, no DEL and no control
// byte other than tab. So "a b" gives `a b`, but "a\nb" falls back to goQuote.
bool canBackquote(std::string_view s) {
  if (!core::validUtf8(s)) return false;
  for (unsigned char c : s)
    if (c == '`' || c == 0x7f || (c < 0x20 && c != '\t')) return false;
  return true;
}

// Setting bit 0x20 lowercases ASCII letters and leaves digits unchanged. It is only used to
// compare against letters.
char lower(char c) { return static_cast<char>(c | 0x20); }

// Go's rule: each "_" sits between digits (a base prefix counts as one).
bool underscoreOK(std::string_view s) {
  // saw holds the class of the previous character: '^' at the start, '0' after a digit or base
  // prefix, '_' after an underscore, '!' otherwise. So "1_000" and "0x_1" pass, while "_1", "1__0"
  // and "1_" fail.
  char saw = '^';
  std::size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' && (lower(s[1]) == 'b' || lower(s[1]) == 'o' || lower(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = lower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && lower(c) >= 'a' && lower(c) <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

core::Error numError(std::string_view s, std::string_view what) {
  return core::Error(fmt::format("strconv.ParseInt: parsing {}: {}", goQuote(s), what));
}

}  // namespace

std::string goQuoteList(const std::vector<std::string>& words) {
  std::string out = "[";
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += ' ';
    out += canBackquote(words[i]) ? "`" + words[i] + "`" : goQuote(words[i]);
  }
  return out + "]";
}

core::Result<std::int64_t> parseGoInt(std::string_view s0) {
  std::string_view s = s0;
  if (s.empty()) return core::fail(numError(s0, "invalid syntax"));
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return core::fail(numError(s0, "invalid syntax"));
  unsigned base = 10;
  // A leading 0 without b/o/x means octal, so "010" is 8 and a bare "0" is 0. A prefix needs at
  // least one following character, so "0x" alone takes the octal path and 'x' is rejected.
  if (s[0] == '0') {
    if (s.size() >= 3 && lower(s[1]) == 'b') {
      base = 2;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && lower(s[1]) == 'o') {
      base = 8;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && lower(s[1]) == 'x') {
      base = 16;
      s.remove_prefix(2);
    } else {
      base = 8;
      s.remove_prefix(1);
    }
  }
  std::uint64_t n = 0;
  bool underscores = false;
  for (char c : s) {
    unsigned d = 0;
    if (c == '_') {
      underscores = true;
      continue;
    }
    // Letters map to 10..35 and are then rejected by the base check. So "0x1g" and "9a" are
    // invalid syntax, not out of range.
    if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
    else if (lower(c) >= 'a' && lower(c) <= 'z')
      d = static_cast<unsigned>(lower(c) - 'a' + 10);
    else
      return core::fail(numError(s0, "invalid syntax"));
    if (d >= base) return core::fail(numError(s0, "invalid syntax"));
    // Tests before multiplying, so n*base+d can never wrap around 64 bits.
    if (n > (std::numeric_limits<std::uint64_t>::max() - d) / base)
      return core::fail(numError(s0, "value out of range"));
    n = n * base + d;
  }
  // Underscore placement is checked on the whole original text, sign and prefix included, and only
  // after the digits parse.
  if (underscores && !underscoreOK(s0)) return core::fail(numError(s0, "invalid syntax"));
  // A negative value may reach magnitude 2^63: "-9223372036854775808" gives the minimum, while
  // +2^63 is out of range. That exact magnitude is returned directly because negating it as int64
  // would overflow.
  constexpr std::uint64_t cutoff = std::uint64_t{1} << 63;
  if ((!neg && n >= cutoff) || (neg && n > cutoff)) return core::fail(numError(s0, "value out of range"));
  if (neg) return n == cutoff ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(n);
  return static_cast<std::int64_t>(n);
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  // Each search resumes after the inserted text, so a `to` that contains `from` is not rescanned.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Exact, case-sensitive matches only, so "tRUE" and "yes" are errors.
core::Result<bool> parseGoBool(std::string_view s) {
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"})
    if (s == t) return true;
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"})
    if (s == f) return false;
  return core::fail(fmt::format("strconv.ParseBool: parsing {}: invalid syntax", goQuote(s)));
}

}  // namespace vt::cli
