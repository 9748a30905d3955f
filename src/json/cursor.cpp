/*
 * Reads JSON forward from pos_ without building a tree. Each reader either consumes one value and
 * returns true, or returns false. On false, pos_ may rest anywhere in the text, so the caller
 * gives up on this cursor. string copies runs of plain ASCII in one append and decodes only
 * escapes and non-ASCII bytes. skip validates a value through skipValue, which recurses through
 * containers to skipString and skipNumber. It is bounded by kMaxSkipDepth and checks the grammar
 * without storing anything.
 */
#include "json/cursor.h"

#include <charconv>
#include <cstdint>
#include <system_error>

#include "core/hex.h"
#include "core/utf8.h"
#include "json/utf8_sequence.h"

namespace vt::json {

using detail::appendSequence;

bool Cursor::string(std::string& out) {
  out.clear();
  if (peek() != '"') return false;
  ++pos_;
  while (true) {
    std::size_t run = pos_;
    while (run < s_.size()) {
      const auto c = static_cast<unsigned char>(s_[run]);
      if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
      ++run;
    }
    out.append(s_.data() + pos_, run - pos_);
    pos_ = run;
    // The text ended inside the string, before its closing quote.
    if (pos_ >= s_.size()) return false;
    const auto c = static_cast<unsigned char>(s_[pos_]);
    if (c == '"') {
      ++pos_;
      return true;
    }
    if (c < 0x20) return false;
    if (c >= 0x80) {
      // pos_ advances by whatever appendSequence reports it consumed from the non-ASCII bytes.
      pos_ += appendSequence(out, s_.substr(pos_));
      continue;
    }
    // A backslash as the last byte leaves the escape unfinished.
    if (pos_ + 1 >= s_.size()) return false;
    const char esc = s_[pos_ + 1];
    pos_ += 2;
    switch (esc) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '/': out.push_back('/'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        if (pos_ + 4 > s_.size()) return false;
        char32_t r = 0;
        for (int i = 0; i < 4; ++i) {
          const int v = core::hexDigitValue(static_cast<unsigned char>(s_[pos_ + static_cast<std::size_t>(i)]));
          if (v < 0) return false;
          r = (r << 4) | static_cast<char32_t>(v);
        }
        if (r >= 0xD800 && r <= 0xDFFF) return false;  // pairs are left to the parser
        pos_ += 4;
        core::appendRune(out, r);
        break;
      }
      default: return false;
    }
  }
}

bool Cursor::integer(long long& out) {
  if (peek() == '\0') return false;
  std::size_t p = pos_;
  const bool negative = s_[p] == '-';
  if (negative) ++p;
  const std::size_t first = p;
  while (p < s_.size() && s_[p] >= '0' && s_[p] <= '9') ++p;
  const std::size_t n = p - first;
  // A limit of 18 digits keeps v at or below 999999999999999999, which is less than LLONG_MAX, so
  // the loop below cannot overflow. A leading zero is refused: "0" passes, "01" fails.
  if (n == 0 || n > 18 || (n > 1 && s_[first] == '0')) return false;
  // "1.5" and "1e3" are refused outright rather than read as 1 with the rest left over.
  if (p < s_.size() && (s_[p] == '.' || s_[p] == 'e' || s_[p] == 'E')) return false;
  long long v = 0;
  for (std::size_t i = first; i < p; ++i) v = v * 10 + (s_[i] - '0');
  out = negative ? -v : v;
  // pos_ moves only on success. On failure it stays at the first byte after the white space that
  // peek skipped.
  pos_ = p;
  return true;
}

bool Cursor::word(std::string_view w) {
  // substr clamps its count at the end of the view, so a word cut short by the end of the text
  // simply compares unequal.
  if (s_.substr(pos_, w.size()) != w) return false;
  pos_ += w.size();
  return true;
}

bool Cursor::boolean(bool& out) {
  const char c = peek();
  if (c == 't' && word("true")) {
    out = true;
    return true;
  }
  if (c == 'f' && word("false")) {
    out = false;
    return true;
  }
  return false;
}

bool Cursor::null() { return peek() == 'n' && word("null"); }

bool Cursor::skip() { return skipValue(0); }

bool Cursor::skipValue(int depth) {
  switch (peek()) {
    case '{':
      // Depth counts open containers: the outermost one is 0, so 201 nested containers fail.
      if (depth >= kMaxSkipDepth) return false;
      ++pos_;
      if (eat('}')) return true;
      do {
        if (peek() != '"' || !skipString() || !eat(':') || !skipValue(depth + 1)) return false;
      } while (eat(','));
      return eat('}');
    case '[':
      if (depth >= kMaxSkipDepth) return false;
      // The array template is reused with a lambda that recurses one level deeper.
      return array([&] { return skipValue(depth + 1); });
    case '"': return skipString();
    case 't': return word("true");
    case 'f': return word("false");
    case 'n': return word("null");
    // Anything else, including the end of the text, goes to skipNumber, which refuses anything
    // that does not start with '-' or a digit.
    default: return skipNumber();
  }
}

// The parser's string grammar: any escape it decodes, any byte from 0x20 on.
bool Cursor::skipString() {
  ++pos_;
  while (pos_ < s_.size()) {
    const auto c = static_cast<unsigned char>(s_[pos_]);
    if (c == '"') {
      ++pos_;
      return true;
    }
    // Unlike string(), bytes from 0x80 up pass here without their UTF-8 being checked.
    if (c < 0x20) return false;
    if (c != '\\') {
      ++pos_;
      continue;
    }
    if (pos_ + 1 >= s_.size()) return false;
    const char esc = s_[pos_ + 1];
    pos_ += 2;
    // Surrogate escapes are accepted here even though string() refuses them.
    if (esc == 'u') {
      if (pos_ + 4 > s_.size()) return false;
      for (std::size_t i = 0; i < 4; ++i) {
        if (core::hexDigitValue(static_cast<unsigned char>(s_[pos_ + i])) < 0) return false;
      }
      pos_ += 4;
    } else if (std::string_view(R"("\/bfnrt)").find(esc) == std::string_view::npos) {
      return false;
    }
  }
  // The text ended before the closing quote.
  return false;
}

// The parser's number grammar, and its range rule: a literal that is no
// 64-bit integer must be a finite float64.
bool Cursor::skipNumber() {
  const std::size_t start = pos_;
  auto digits = [&] {
    const std::size_t from = pos_;
    while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
    return pos_ > from;
  };
  if (pos_ < s_.size() && s_[pos_] == '-') ++pos_;
  if (pos_ >= s_.size() || s_[pos_] < '0' || s_[pos_] > '9') return false;
  // A leading 0 takes no further digits, so "012" stops after "0" and leaves "12" for the caller's
  // next check to fail on.
  if (s_[pos_] == '0') {
    ++pos_;
  } else {
    digits();
  }
  bool integral = true;
  if (pos_ < s_.size() && s_[pos_] == '.') {
    integral = false;
    ++pos_;
    if (!digits()) return false;
  }
  if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
    integral = false;
    ++pos_;
    if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
    if (!digits()) return false;
  }
  const char* b = s_.data() + start;
  const char* e = s_.data() + pos_;
  // An integer literal passes if it fits int64 or uint64: "18446744073709551615" fits uint64. A
  // longer literal falls through to double and passes if it stays finite, while "1e400" is out of
  // range and fails.
  if (integral) {
    std::int64_t i = 0;
    if (std::from_chars(b, e, i).ec == std::errc()) return true;
    std::uint64_t u = 0;
    if (std::from_chars(b, e, u).ec == std::errc()) return true;
  }
  double d = 0;
  return std::from_chars(b, e, d).ec == std::errc();
}

}  // namespace vt::json
