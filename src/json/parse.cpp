// Go's decoder, reproduced: its grammar, its error texts ("invalid character
// 'x' after object key"), invalid UTF-8 kept as U+FFFD where nlohmann's
// parse() refuses it, and its choice among repeated keys. The document is
// read with an explicit stack, so no input can exhaust the thread's stack.
#include "json/parse.h"

#include <charconv>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/hex.h"
#include "core/utf8.h"
#include "json/decode_error.h"
#include "json/member_list.h"
#include "json/utf8_sequence.h"

namespace vt::json {

namespace {

using detail::appendSequence;
using detail::MemberList;

// Go's quoteChar: the byte taken as a code point, quoted by strconv.Quote
// with single quotes around it instead of double ones.
std::string quoteChar(unsigned char c) {
  if (c == '\'') return "'\\''";
  if (c == '"') return "'\"'";
  std::string rune;
  core::appendRune(rune, c);
  std::string q = core::quoteGo(rune);
  return "'" + q.substr(1, q.size() - 2) + "'";
}

// The UTF-8 sequence `rest` starts with, as a decoded string keeps it: a

constexpr std::size_t kMaxDepth = 10000;

class Parser {
 public:
  struct Mode {
    bool record = false;      // keep repeated keys; "-0" is an integer
    bool firstValue = false;  // stop after the first value
  };

  Parser(std::string_view text, Mode mode) : s_(text), mode_(mode) {}

  core::Result<Value> run() {
    Value v;
    if (!document(v)) return core::fail(error_);
    if (!mode_.firstValue) {
      skipSpace();
      if (pos_ < s_.size()) return core::fail(invalid("after top-level value"));
    }
    if (rangeError_) return core::fail(*rangeError_);
    return v;
  }

 private:
  bool atEnd() const { return pos_ >= s_.size(); }
  unsigned char peek() const { return static_cast<unsigned char>(s_[pos_]); }

  void skipSpace() {
    while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++pos_;
  }

  // Record the error for the byte at the cursor (or the end of input).
  core::Error invalid(std::string_view context) {
    if (atEnd()) return core::Error("unexpected end of JSON input");
    return core::Error("invalid character " + quoteChar(peek()) + " " + std::string(context));
  }

  bool failAt(std::string_view context) {
    error_ = invalid(context).text();
    return false;
  }

  // An open array or object: the elements or members read so far and,
  // inside an object, the key whose value comes next. Frames are reused
  // from one container to the next at the same depth, buffers and all.
  struct Frame {
    bool object = false;
    std::vector<Value> items;
    MemberList members;
    std::string key;
  };

  Frame& open(bool object) {
    if (depth_ == frames_.size()) frames_.emplace_back();
    Frame& f = frames_[depth_++];
    f.object = object;
    return f;
  }

  Value close(Frame& f) {
    --depth_;
    if (f.object) return f.members.take(!mode_.record);
    Value arr = Value::array();
    auto& out = arr.get_ref<Value::array_t&>();
    out.reserve(f.items.size());
    for (Value& item : f.items) out.push_back(std::move(item));
    f.items.clear();
    return arr;
  }

  // The document is read with an explicit stack instead of recursion, so
  // that deeply nested input cannot exhaust the thread's stack.
  bool document(Value& root) {
    while (true) {
      // Expect a value.
      skipSpace();
      if (atEnd()) return failAt("");
      unsigned char c = peek();
      Value done;
      if (c == '{' || c == '[') {
        if (depth_ >= kMaxDepth) {
          error_ = "exceeded max depth";
          return false;
        }
        ++pos_;
        Frame& f = open(c == '{');
        skipSpace();
        char closer = c == '{' ? '}' : ']';
        if (atEnd() || peek() != static_cast<unsigned char>(closer)) {
          if (c == '{' && !objectKey(f.key)) return false;
          continue;
        }
        ++pos_;
        done = close(f);
      } else if (!scalar(done)) {
        return false;
      }
      // Attach finished values to their parents, closing every container
      // that ends right after them.
      while (true) {
        if (depth_ == 0) {
          root = std::move(done);
          return true;
        }
        Frame& top = frames_[depth_ - 1];
        if (top.object) {
          top.members.add(top.key, std::move(done));
        } else {
          top.items.push_back(std::move(done));
        }
        skipSpace();
        if (atEnd()) return failAt("");
        if (peek() == ',') {
          ++pos_;
          if (top.object && !objectKey(top.key)) return false;
          break;
        }
        if (peek() != (top.object ? '}' : ']')) {
          return failAt(top.object ? "after object key:value pair" : "after array element");
        }
        ++pos_;
        done = close(top);
      }
    }
  }

  // A key and its colon; the cursor is left before the value.
  bool objectKey(std::string& key) {
    skipSpace();
    if (atEnd() || peek() != '"') return failAt("looking for beginning of object key string");
    key.clear();
    if (!string(key)) return false;
    skipSpace();
    if (atEnd() || peek() != ':') return failAt("after object key");
    ++pos_;
    return true;
  }

  bool scalar(Value& out) {
    switch (peek()) {
      case '"': {
        std::string text;
        if (!string(text)) return false;
        out = std::move(text);
        return true;
      }
      case 't': return literal("true", out, Value(true));
      case 'f': return literal("false", out, Value(false));
      case 'n': return literal("null", out, Value(nullptr));
      default:
        if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return number(out);
        return failAt("looking for beginning of value");
    }
  }

  bool literal(std::string_view word, Value& out, Value v) {
    ++pos_;
    for (std::size_t i = 1; i < word.size(); ++i, ++pos_) {
      if (atEnd() || peek() != static_cast<unsigned char>(word[i])) {
        return failAt("in literal " + std::string(word) + " (expecting " +
                      quoteChar(static_cast<unsigned char>(word[i])) + ")");
      }
    }
    out = std::move(v);
    return true;
  }

  bool digits() {
    std::size_t start = pos_;
    while (!atEnd() && peek() >= '0' && peek() <= '9') ++pos_;
    return pos_ > start;
  }

  bool number(Value& out) {
    std::size_t start = pos_;
    bool integral = true;
    if (peek() == '-') {
      ++pos_;
      if (atEnd() || peek() < '0' || peek() > '9') return failAt("in numeric literal");
    }
    if (peek() == '0') {
      ++pos_;
    } else {
      digits();
    }
    if (!atEnd() && peek() == '.') {
      integral = false;
      ++pos_;
      if (!digits()) return failAt("after decimal point in numeric literal");
    }
    if (!atEnd() && (peek() == 'e' || peek() == 'E')) {
      integral = false;
      ++pos_;
      if (!atEnd() && (peek() == '+' || peek() == '-')) ++pos_;
      if (!digits()) return failAt("in exponent of numeric literal");
    }
    std::string_view lit = s_.substr(start, pos_ - start);
    const char* b = lit.data();
    const char* e = b + lit.size();
    if (integral && lit == "-0" && !mode_.record) {
      out = -0.0;  // Go keeps the sign of a negative zero it reads as float64
      return true;
    }
    if (integral) {
      std::int64_t i = 0;
      if (std::from_chars(b, e, i).ec == std::errc()) {
        out = i;
        return true;
      }
      std::uint64_t u = 0;
      if (std::from_chars(b, e, u).ec == std::errc()) {
        out = u;
        return true;
      }
    }
    double d = 0;
    if (std::from_chars(b, e, d).ec != std::errc()) {
      // A literal beyond float64 range: Go fails the decode, after the syntax check.
      if (!rangeError_) {
        rangeError_ = numberRangeError(lit, "float64").text();
      }
      d = 0;
    }
    out = d;
    return true;
  }

  bool hex4(char32_t& r) {
    r = 0;
    for (int i = 0; i < 4; ++i, ++pos_) {
      if (atEnd()) return failAt("");
      int v = core::hexDigitValue(peek());
      if (v < 0) return failAt("in \\u hexadecimal character escape");
      r = (r << 4) | static_cast<char32_t>(v);
    }
    return true;
  }

  // A low surrogate escape right at the cursor, consumed only when it is one.
  bool lowSurrogateFollows(char32_t& lo) {
    if (s_.size() < pos_ + 6 || s_[pos_] != '\\' || s_[pos_ + 1] != 'u') return false;
    std::size_t save = pos_;
    pos_ += 2;
    std::string savedError = error_;
    if (hex4(lo) && lo >= 0xDC00 && lo <= 0xDFFF) return true;
    pos_ = save;
    error_ = savedError;
    return false;
  }

  static bool plainByte(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

  bool string(std::string& out) {
    ++pos_;  // opening quote
    while (true) {
      // Copy a run of bytes that need no attention in one go.
      std::size_t run = pos_;
      while (run < s_.size() && plainByte(static_cast<unsigned char>(s_[run]))) ++run;
      out.append(s_.data() + pos_, run - pos_);
      pos_ = run;
      if (atEnd()) return failAt("");
      unsigned char c = peek();
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c < 0x20) return failAt("in string literal");
      if (c == '\\') {
        if (!escape(out)) return false;
        continue;
      }
      pos_ += appendSequence(out, s_.substr(pos_));
    }
  }

  // A backslash escape at the cursor.
  bool escape(std::string& out) {
    ++pos_;
    if (atEnd()) return failAt("");
    char esc = static_cast<char>(peek());
    ++pos_;
    switch (esc) {
      case '"': out.push_back('"'); return true;
      case '\\': out.push_back('\\'); return true;
      case '/': out.push_back('/'); return true;
      case 'b': out.push_back('\b'); return true;
      case 'f': out.push_back('\f'); return true;
      case 'n': out.push_back('\n'); return true;
      case 'r': out.push_back('\r'); return true;
      case 't': out.push_back('\t'); return true;
      case 'u': {
        char32_t r = 0;
        if (!hex4(r)) return false;
        if (r >= 0xD800 && r <= 0xDBFF) {
          char32_t lo = 0;
          if (lowSurrogateFollows(lo)) {
            r = 0x10000 + ((r - 0xD800) << 10) + (lo - 0xDC00);
          } else {
            r = core::kReplacementChar;
          }
        } else if (r >= 0xDC00 && r <= 0xDFFF) {
          r = core::kReplacementChar;
        }
        core::appendRune(out, r);
        return true;
      }
      default: --pos_; return failAt("in string escape code");
    }
  }

  std::string_view s_;
  Mode mode_;
  std::size_t pos_ = 0;
  std::vector<Frame> frames_;
  std::size_t depth_ = 0;
  std::string error_;
  std::optional<std::string> rangeError_;
};

}  // namespace

core::Result<Value> parse(std::string_view text) { return Parser(text, {}).run(); }

core::Result<Value> parseRecord(std::string_view text) { return Parser(text, {.record = true}).run(); }

core::Result<Value> parseFirstRecord(std::string_view text) {
  return Parser(text, {.record = true, .firstValue = true}).run();
}

}  // namespace vt::json
