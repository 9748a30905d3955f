// Text helpers that treat strings the way Go's strings and unicode packages
// do: invalid bytes count as one code point each and decode as U+FFFD, so
// every function is total over arbitrary bytes.
#include "core/utf8.h"

#include <charconv>
#include <cstdint>
#include <limits>

#include <utf8proc.h>

#include "core/hex.h"

namespace vt::core {

namespace {

// Bounds of a continuation byte, 10xxxxxx.
constexpr unsigned char kCont = 0x80;
constexpr unsigned char kContMax = 0xBF;

bool inRange(unsigned char c, unsigned char lo, unsigned char hi) { return c >= lo && c <= hi; }

// Decode every code point of `s` and hand it to `f` (with its byte span).
template <typename F>
void forEachRune(std::string_view s, F&& f) {
  // decodeRune consumes at least one byte of non-empty input, so the loop ends; each invalid byte
  // reaches f on its own as U+FFFD.
  while (!s.empty()) {
    DecodedRune d = decodeRune(s);
    f(d.rune, s.substr(0, d.size));
    s.remove_prefix(d.size);
  }
}

// Going through upper case and then lower case gives case variants one shared value, so 'A' and
// 'a' fold alike; ASCII skips utf8proc.
char32_t simpleFold(char32_t r) {
  if (r < 0x80) return (r >= 'A' && r <= 'Z') ? r + 32 : r;
  auto cp = static_cast<utf8proc_int32_t>(r);
  return static_cast<char32_t>(utf8proc_tolower(utf8proc_toupper(cp)));
}

// Invalid bytes come out as the three-byte encoding of U+FFFD, so the result can be longer than
// the input.
template <typename Map>
std::string mapRunes(std::string_view s, Map&& map) {
  std::string out;
  out.reserve(s.size());
  forEachRune(s, [&](char32_t r, std::string_view) { appendRune(out, map(r)); });
  return out;
}

}  // namespace

// Lead bytes C0, C1, F5 to FF and stray continuation bytes are invalid, and after E0, ED, F0 or F4
// the second byte's range is narrowed. Example: C3 A9 gives 0x03 << 6 | 0x29, U+00E9, size 2.
DecodedRune decodeRune(std::string_view s) {
  if (s.empty()) return {kReplacementChar, 0};
  auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return {b0, 1};
  const DecodedRune bad{kReplacementChar, 1};
  std::size_t need = 0;
  unsigned char lo = kCont;
  unsigned char hi = kContMax;
  char32_t r = 0;
  if (inRange(b0, 0xC2, 0xDF)) {
    need = 1;
    r = b0 & 0x1F;
  } else if (inRange(b0, 0xE0, 0xEF)) {
    need = 2;
    r = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // overlong
    if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (inRange(b0, 0xF0, 0xF4)) {
    need = 3;
    r = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;  // overlong
    if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return bad;
  }
  // A truncated sequence, like a bad continuation byte below, marks only its lead byte invalid, so
  // decoding resumes at the next byte.
  if (s.size() < need + 1) return bad;
  for (std::size_t i = 1; i <= need; ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    unsigned char min = i == 1 ? lo : kCont;
    unsigned char max = i == 1 ? hi : kContMax;
    if (!inRange(c, min, max)) return bad;
    r = (r << 6) | (c & 0x3F);
  }
  return {r, need + 1};
}

// Surrogates and values above U+10FFFF are written as U+FFFD, so every output sequence is
// well-formed UTF-8.
void appendRune(std::string& out, char32_t r) {
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = kReplacementChar;
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (r >> 6)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (r >> 12)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (r >> 18)));
    out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

bool isSpace(char32_t r) {
  switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    // Besides the listed runes, the range U+2000 to U+200A counts as space.
    default: return r >= 0x2000 && r <= 0x200A;
  }
}

// Printable means a letter, mark, number, punctuation or symbol category; controls, format
// characters and separators other than ASCII space are not, so U+00A0 is unprintable here.
bool isPrint(char32_t r) {
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  if (r > 0x10FFFF) return false;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(r))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
    case UTF8PROC_CATEGORY_PC:
    case UTF8PROC_CATEGORY_PD:
    case UTF8PROC_CATEGORY_PS:
    case UTF8PROC_CATEGORY_PE:
    case UTF8PROC_CATEGORY_PI:
    case UTF8PROC_CATEGORY_PF:
    case UTF8PROC_CATEGORY_PO:
    case UTF8PROC_CATEGORY_SM:
    case UTF8PROC_CATEGORY_SC:
    case UTF8PROC_CATEGORY_SK:
    case UTF8PROC_CATEGORY_SO: return true;
    default: return false;
  }
}

std::string quoteGo(std::string_view s) {
  // Writes the low digits*4 bits of v as hex, most significant nibble first.
  auto hex = [&](std::string& out, std::uint32_t v, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kLowerHexDigits[(v >> shift) & 0xF]);
  };
  std::string out = "\"";
  while (!s.empty()) {
    DecodedRune d = decodeRune(s);
    // U+FFFD with size 1 marks an invalid byte; a real U+FFFD in the text decodes with size 3 and
    // is copied as printable.
    if (d.rune == kReplacementChar && d.size == 1) {
      out += "\\x";
      hex(out, static_cast<unsigned char>(s[0]), 2);
    } else if (d.rune == '"' || d.rune == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(d.rune));
    } else if (isPrint(d.rune)) {
      out.append(s.substr(0, d.size));
    } else {
      switch (d.rune) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
          if (d.rune < 0x20 || d.rune == 0x7F) {
            out += "\\x";
            hex(out, d.rune, 2);
          } else if (d.rune < 0x10000) {
            out += "\\u";
            hex(out, d.rune, 4);
          } else {
            out += "\\U";
            hex(out, d.rune, 8);
          }
      }
    }
    s.remove_prefix(d.size);
  }
  out.push_back('"');
  return out;
}

// Invalid bytes count one each, so "a\xff" has 2.
std::size_t codePointCount(std::string_view s) {
  std::size_t n = 0;
  forEachRune(s, [&](char32_t, std::string_view) { ++n; });
  return n;
}

// Width is counted in code points, not display columns; text at or past width comes back
// unchanged, never cut.
std::string padRight(std::string_view s, std::size_t width) {
  std::string out(s);
  std::size_t n = codePointCount(s);
  if (n < width) out.append(width - n, ' ');
  return out;
}

std::string_view trimSpace(std::string_view s) {
  while (!s.empty()) {
    DecodedRune d = decodeRune(s);
    if (!isSpace(d.rune)) break;
    s.remove_prefix(d.size);
  }
  // Walk forward to find where the trailing run of white space starts, since
  // UTF-8 cannot be decoded backwards reliably through invalid bytes.
  std::size_t end = 0;
  std::size_t pos = 0;
  // end stays just past the last non-space rune; text of only spaces gives 0 and an empty view.
  forEachRune(s, [&](char32_t r, std::string_view bytes) {
    pos += bytes.size();
    if (!isSpace(r)) end = pos;
  });
  return s.substr(0, end);
}

// Runs of space separate fields, so no field is empty and leading or trailing space adds none;
// invalid bytes stay inside fields unchanged.
std::vector<std::string> fields(std::string_view s) {
  std::vector<std::string> out;
  std::string current;
  bool inField = false;
  forEachRune(s, [&](char32_t r, std::string_view bytes) {
    if (isSpace(r)) {
      if (inField) out.push_back(std::move(current));
      current.clear();
      inField = false;
    } else {
      current.append(bytes);
      inField = true;
    }
  });
  if (inField) out.push_back(std::move(current));
  return out;
}

// Each rune maps to exactly one rune; invalid bytes become U+FFFD.
std::string toLower(std::string_view s) {
  return mapRunes(s,
                  [](char32_t r) { return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(r))); });
}

std::string toUpper(std::string_view s) {
  return mapRunes(s, [](char32_t r) {
    // utf8proc inverts the lower-case mapping of U+1E9E; sharp s has no
    // simple upper case of its own and stays as it is.
    if (r == 0xDF) return r;
    return static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(r)));
  });
}

// Runes match when equal or when they fold alike, and both strings must run out together. Any two
// invalid bytes compare equal, since both decode to U+FFFD.
bool equalFold(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    DecodedRune ra = decodeRune(a);
    DecodedRune rb = decodeRune(b);
    if (ra.rune != rb.rune && simpleFold(ra.rune) != simpleFold(rb.rune)) return false;
    a.remove_prefix(ra.size);
    b.remove_prefix(rb.size);
  }
  return a.empty() && b.empty();
}

bool validUtf8(std::string_view s) {
  while (!s.empty()) {
    DecodedRune d = decodeRune(s);
    if (d.rune == kReplacementChar && d.size == 1) return false;
    s.remove_prefix(d.size);
  }
  return true;
}

// Accepts an optional sign followed by decimal digits only: no spaces, no empty digits, nothing
// after them; out-of-range values give nullopt.
std::optional<long long> parseDecimal(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::string_view digits = s;
  bool negative = false;
  if (digits[0] == '+' || digits[0] == '-') {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  // Accumulate as unsigned so that the most negative value parses too.
  std::uint64_t magnitude = 0;
  // from_chars into an unsigned type rejects a sign, so "--5" and "+-5" fail here.
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<long long>::max());
  if (negative) {
    // kMax + 1 is the magnitude of the minimum, returned directly because negating it as long long
    // would overflow.
    if (magnitude > kMax + 1) return std::nullopt;
    return magnitude == kMax + 1 ? std::numeric_limits<long long>::min() : -static_cast<long long>(magnitude);
  }
  if (magnitude > kMax) return std::nullopt;
  return static_cast<long long>(magnitude);
}

// Reads the longest prefix of an optional sign and digits: "12px" gives 12 and "-7 days" gives -7;
// no digits, as in "+x", or a prefix out of range gives nullopt.
std::optional<long long> parseLeadingInt(std::string_view s) {
  std::size_t end = 0;
  if (end < s.size() && (s[end] == '+' || s[end] == '-')) ++end;
  std::size_t digitsStart = end;
  while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
  if (end == digitsStart) return std::nullopt;
  return parseDecimal(s.substr(0, end));
}

}  // namespace vt::core
