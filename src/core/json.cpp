// The platform's peers, and the files this client shares with older
// versions of itself, expect Go's encoding/json byte for byte: its string
// escapes, its float formatting and its decode error texts. nlohmann's own
// dump() and parse() differ in all three (it rejects invalid UTF-8 outright),
// so the writer and the reader here are our own and only the value type is
// nlohmann's.
#include "core/json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <system_error>
#include <vector>

#include "core/hex.h"
#include "core/utf8.h"

namespace vt::json {

namespace {

// ---- Encoding -------------------------------------------------------------

void appendQuoted(std::string& out, std::string_view s) {
  out.push_back('"');
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '<':
        case '>':
        case '&':
        default:
          if (c < 0x20 || c == '<' || c == '>' || c == '&') {
            out += "\\u00";
            out.push_back(kLowerHexDigits[c >> 4]);
            out.push_back(kLowerHexDigits[c & 0xF]);
          } else {
            out.push_back(static_cast<char>(c));
          }
      }
      ++i;
      continue;
    }
    DecodedRune d = decodeRune(s.substr(i));
    if (d.rune == kReplacementChar && d.size == 1) {
      out += "\\ufffd";
    } else if (d.rune == 0x2028 || d.rune == 0x2029) {
      out += d.rune == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(s.substr(i, d.size));
    }
    i += d.size;
  }
  out.push_back('"');
}

// Go's float64 form: shortest round-trip digits, plain notation unless the
// magnitude is below 1e-6 or at least 1e21, and a two-digit negative
// exponent shortened ("1e-07" -> "1e-7").
void appendFloat(std::string& out, double f) {
  if (!std::isfinite(f)) {
    out += "null";  // Go refuses these; no document of ours carries one
    return;
  }
  char buf[64];
  double a = std::fabs(f);
  bool exp = a != 0 && (a < 1e-6 || a >= 1e21);
  auto fmt = exp ? std::chars_format::scientific : std::chars_format::fixed;
  auto res = std::to_chars(buf, buf + sizeof buf, f, fmt);
  std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
  std::size_t n = text.size();
  if (exp && n >= 4 && text[n - 4] == 'e' && text[n - 3] == '-' && text[n - 2] == '0') {
    out.append(text.substr(0, n - 2));
    out.push_back(text[n - 1]);
    return;
  }
  out.append(text);
}

template <typename Int>
void appendInt(std::string& out, Int v) {
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

void newline(std::string& out, int depth) {
  out.push_back('\n');
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

void appendScalar(std::string& out, const Value& v) {
  switch (v.type()) {
    case Value::value_t::boolean: out += v.get<bool>() ? "true" : "false"; return;
    case Value::value_t::number_integer: appendInt(out, v.get<std::int64_t>()); return;
    case Value::value_t::number_unsigned: appendInt(out, v.get<std::uint64_t>()); return;
    case Value::value_t::number_float: appendFloat(out, v.get<double>()); return;
    case Value::value_t::string: appendQuoted(out, v.get_ref<const std::string&>()); return;
    case Value::value_t::array: out += "[]"; return;
    case Value::value_t::object: out += "{}"; return;
    default:  // null, and kinds JSON text cannot hold
      out += "null";
      return;
  }
}

// Walks the value with an explicit stack so that any document the parser
// accepts can be written back, however deeply nested.
void appendValue(std::string& out, const Value& root, bool indent) {
  struct Open {
    Value::const_iterator it;
    Value::const_iterator end;
    bool object;
    bool first;
  };
  std::vector<Open> stack;
  const Value* pending = &root;
  while (true) {
    if (pending != nullptr) {
      const Value& v = *pending;
      pending = nullptr;
      if (v.is_structured() && !v.empty()) {
        out.push_back(v.is_object() ? '{' : '[');
        stack.push_back(Open{v.cbegin(), v.cend(), v.is_object(), true});
      } else {
        appendScalar(out, v);
      }
    }
    if (stack.empty()) return;
    Open& top = stack.back();
    if (top.it == top.end) {
      if (indent) newline(out, static_cast<int>(stack.size()) - 1);
      out.push_back(top.object ? '}' : ']');
      stack.pop_back();
      continue;
    }
    if (!top.first) out.push_back(',');
    top.first = false;
    if (indent) newline(out, static_cast<int>(stack.size()));
    if (top.object) {
      appendQuoted(out, top.it.key());
      out += indent ? ": " : ":";
    }
    pending = &*top.it;
    ++top.it;
  }
}

// ---- Decoding -------------------------------------------------------------

// Go's quoteChar: the byte taken as a code point, quoted by strconv.Quote
// with single quotes around it instead of double ones.
std::string quoteChar(unsigned char c) {
  if (c == '\'') return "'\\''";
  if (c == '"') return "'\"'";
  std::string rune;
  appendRune(rune, c);
  std::string q = quoteGo(rune);
  return "'" + q.substr(1, q.size() - 2) + "'";
}

// The UTF-8 sequence `rest` starts with, as a decoded string keeps it: a
// valid one as it is, a bad byte as U+FFFD. The bytes it took.
std::size_t appendSequence(std::string& out, std::string_view rest) {
  DecodedRune d = decodeRune(rest);
  if (d.rune == kReplacementChar && d.size == 1) {
    appendRune(out, kReplacementChar);
  } else {
    out.append(rest.substr(0, d.size));
  }
  return d.size;
}

constexpr std::size_t kMaxDepth = 10000;

using Member = std::pair<std::string, Value>;

// The members of an object being read. With `lastWins` a repeated key keeps
// the place of its first occurrence and takes the value of its last.
// Repeats are found when the object closes: by comparing keys in a small
// object, and in a wide one by sorting the keys' hashes with a radix sort,
// which touches memory in order however wide the object is (probing a hash
// table of a hundred thousand keys would miss the cache on every key).
class MemberList {
 public:
  void add(std::string_view key, Value value) { members_.emplace_back(std::string(key), std::move(value)); }

  // The members as an object; the list is left empty for the next one.
  Value take(bool lastWins) {
    if (lastWins) {
      if (members_.size() <= kScanLimit) {
        markRepeatsByScan();
      } else {
        markRepeatsByHash();
      }
    }
    Value obj = Value::object();
    auto& out = static_cast<Value::object_t::Container&>(obj.get_ref<Value::object_t&>());
    out.reserve(members_.size());
    for (std::size_t i = 0; i < members_.size(); ++i) {
      if (!repeated_.empty() && repeated_[i]) continue;
      out.emplace_back(std::move(members_[i].first), std::move(members_[i].second));
    }
    members_.clear();
    repeated_.clear();
    return obj;
  }

 private:
  static constexpr std::size_t kScanLimit = 16;

  // Give the first occurrence of a key the value of `later`, which is dropped.
  void fold(std::size_t first, std::size_t later) {
    if (repeated_.empty()) repeated_.assign(members_.size(), false);
    members_[first].second = std::move(members_[later].second);
    repeated_[later] = true;
  }

  void markRepeatsByScan() {
    for (std::size_t i = 1; i < members_.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if ((repeated_.empty() || !repeated_[j]) && members_[j].first == members_[i].first) {
          fold(j, i);
          break;
        }
      }
    }
  }

  void markRepeatsByHash() {
    // Each entry: the key's 32-bit hash above the member's index.
    const std::size_t n = members_.size();
    entries_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint64_t full = std::hash<std::string_view>{}(members_[i].first);
      entries_[i] = ((full ^ (full >> 32)) << 32) | i;
    }
    radixSortByHash();
    // Entries of one hash are adjacent, in index order (the sort is stable).
    // Within such a run, usually of one entry, equal keys are grouped by a
    // stable sort, which stays in order even if many keys share the hash.
    for (std::size_t begin = 0; begin < n;) {
      std::size_t end = begin + 1;
      while (end < n && (entries_[end] >> 32) == (entries_[begin] >> 32)) ++end;
      if (end - begin > 1) foldRun(begin, end);
      begin = end;
    }
  }

  static std::size_t indexOf(std::uint64_t entry) { return static_cast<std::size_t>(entry & 0xFFFFFFFFu); }

  void foldRun(std::size_t begin, std::size_t end) {
    auto first = entries_.begin() + static_cast<std::ptrdiff_t>(begin);
    auto last = entries_.begin() + static_cast<std::ptrdiff_t>(end);
    std::stable_sort(first, last, [this](std::uint64_t a, std::uint64_t b) {
      return members_[indexOf(a)].first < members_[indexOf(b)].first;
    });
    for (auto group = first; group != last;) {
      auto next = group + 1;
      while (next != last && members_[indexOf(*next)].first == members_[indexOf(*group)].first) {
        fold(indexOf(*group), indexOf(*next));
        ++next;
      }
      group = next;
    }
  }

  // Least significant digit first, a byte at a time, over the hash half.
  void radixSortByHash() {
    const std::size_t n = entries_.size();
    scratch_.resize(n);
    for (int shift = 32; shift < 64; shift += 8) {
      std::array<std::size_t, 257> start{};
      for (std::uint64_t e : entries_) ++start[((e >> shift) & 0xFF) + 1];
      for (std::size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
      for (std::uint64_t e : entries_) scratch_[start[(e >> shift) & 0xFF]++] = e;
      entries_.swap(scratch_);
    }
  }

  std::vector<Member> members_;
  std::vector<bool> repeated_;  // empty while no key repeats
  std::vector<std::uint64_t> entries_;
  std::vector<std::uint64_t> scratch_;
};

class Parser {
 public:
  struct Mode {
    bool record = false;      // keep repeated keys; "-0" is an integer
    bool firstValue = false;  // stop after the first value
  };

  Parser(std::string_view text, Mode mode) : s_(text), mode_(mode) {}

  Result<Value> run() {
    Value v;
    if (!document(v)) return fail(error_);
    if (!mode_.firstValue) {
      skipSpace();
      if (pos_ < s_.size()) return fail(invalid("after top-level value"));
    }
    if (rangeError_) return fail(*rangeError_);
    return v;
  }

 private:
  bool atEnd() const { return pos_ >= s_.size(); }
  unsigned char peek() const { return static_cast<unsigned char>(s_[pos_]); }

  void skipSpace() {
    while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++pos_;
  }

  // Record the error for the byte at the cursor (or the end of input).
  Error invalid(std::string_view context) {
    if (atEnd()) return Error("unexpected end of JSON input");
    return Error("invalid character " + quoteChar(peek()) + " " + std::string(context));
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
        rangeError_ = "json: cannot unmarshal number " + std::string(lit) + " into Go value of type float64";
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
      int v = hexDigitValue(peek());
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
            r = kReplacementChar;
          }
        } else if (r >= 0xDC00 && r <= 0xDFFF) {
          r = kReplacementChar;
        }
        appendRune(out, r);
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

// ---- Lenient field decoding -----------------------------------------------

Error typeError(const std::string& kind, std::string_view field, std::string_view goType) {
  return Error("json: cannot unmarshal " + kind + " into Go struct field ." + std::string(field) + " of type " +
               std::string(goType));
}

// "number 80.9": the kind word Go uses when a number does not fit the field.
std::string numberKind(const Value& v) {
  std::string text = "number ";
  appendScalar(text, v);
  return text;
}

// Apply every non-null member that reaches `field`, in document order, to a
// copy of `out` with `apply(value, copy)`; `out` takes the copy only when
// all of them fit.
template <typename T, typename Apply>
Result<void> applyEach(const Value& obj, std::string_view field, T& out, Apply apply) {
  T result = out;
  VT_TRY(forEachField(obj, field, [&](const Value& v) -> Result<void> {
    if (v.is_null()) return {};
    return apply(v, result);
  }));
  out = std::move(result);
  return {};
}

// A field of one JSON kind, converted to T; absent or null leaves `out`.
template <typename T>
Result<void> getScalar(const Value& obj, std::string_view field, T& out, std::string_view goType,
                       bool (Value::*isKind)() const noexcept) {
  return applyEach(obj, field, out, [&](const Value& v, T& result) -> Result<void> {
    if (!(v.*isKind)()) return fail(typeError(kindName(v), field, goType));
    result = v.get<T>();
    return {};
  });
}

// A number that is an integer in Int's range; a fraction or an exponent is
// refused even when the value is whole, as Go parses the literal.
template <typename Int>
std::optional<Int> integerValue(const Value& v) {
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) return static_cast<Int>(u);
  } else if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    if (i >= std::numeric_limits<Int>::min() && i <= std::numeric_limits<Int>::max()) return static_cast<Int>(i);
  }
  return std::nullopt;
}

template <typename Int>
Result<void> getIntegral(const Value& obj, std::string_view field, Int& out, std::string_view goType) {
  return applyEach(obj, field, out, [&](const Value& v, Int& result) -> Result<void> {
    if (!v.is_number()) return fail(typeError(kindName(v), field, goType));
    std::optional<Int> i = integerValue<Int>(v);
    if (!i) return fail(typeError(numberKind(v), field, goType));
    result = *i;
    return {};
  });
}

// The entries of one object into `out`: a null entry as Go's zero value "".
Result<void> addEntries(const Value& v, std::string_view field, std::map<std::string, std::string>& out) {
  if (!v.is_object()) return fail(typeError(kindName(v), field, "map[string]string"));
  // Hinted at the place after the previous key: keys in byte order, as Go
  // writes a map, go in without a search.
  auto hint = out.end();
  for (const auto& [key, item] : v.get_ref<const Value::object_t&>()) {
    if (item.is_null()) {
      hint = std::next(out.insert_or_assign(hint, key, std::string()));
      continue;
    }
    if (!item.is_string()) return fail(typeError(kindName(item), field, "string"));
    hint = std::next(out.insert_or_assign(hint, key, item.get_ref<const std::string&>()));
  }
  return {};
}

bool isAscii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

void detail::appendNewMember(Value& obj, std::string key, Value v) {
  static_cast<Value::object_t::Container&>(obj.get_ref<Value::object_t&>()).emplace_back(std::move(key), std::move(v));
}

std::string encode(const Value& v) {
  std::string out;
  appendValue(out, v, false);
  return out;
}

std::string encodeIndent(const Value& v) {
  std::string out;
  appendValue(out, v, true);
  return out;
}

std::string quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  appendQuoted(out, s);
  return out;
}

Value sortKeysDeep(const Value& v) {
  if (v.is_array()) {
    Value out = Value::array();
    for (const auto& item : v) out.push_back(sortKeysDeep(item));
    return out;
  }
  if (!v.is_object()) return v;
  std::map<std::string_view, const Value*> sorted;
  for (const auto& [key, item] : v.get_ref<const Value::object_t&>()) sorted.insert_or_assign(key, &item);
  Value out = Value::object();
  for (const auto& [key, item] : sorted) detail::appendNewMember(out, std::string(key), sortKeysDeep(*item));
  return out;
}

Result<Value> parse(std::string_view text) { return Parser(text, {}).run(); }

Result<Value> parseRecord(std::string_view text) { return Parser(text, {.record = true}).run(); }

Result<Value> parseFirstRecord(std::string_view text) {
  return Parser(text, {.record = true, .firstValue = true}).run();
}

bool matchesField(std::string_view key, std::string_view field) {
  if (key.size() == field.size()) {
    // Byte by byte while both sides are ASCII, where folding is lower-casing.
    std::size_t i = 0;
    for (; i < key.size(); ++i) {
      const char a = key[i];
      const char b = field[i];
      if (a == b) continue;
      if (((static_cast<unsigned char>(a) | static_cast<unsigned char>(b)) & 0x80) != 0) break;
      if (asciiLower(a) != asciiLower(b)) return false;
    }
    if (i == key.size()) return true;
  } else if (isAscii(key) && isAscii(field)) {
    return false;  // only some non-ASCII letters fold to a different length
  }
  return equalFold(key, field);
}

const Value* findField(const Value& obj, std::string_view field) {
  const Value* last = nullptr;
  (void)forEachField(obj, field, [&](const Value& v) -> Result<void> {
    last = &v;
    return {};
  });
  return last;
}

Result<void> getString(const Value& obj, std::string_view field, std::string& out) {
  return getScalar(obj, field, out, "string", &Value::is_string);
}

Result<void> getBool(const Value& obj, std::string_view field, bool& out) {
  return getScalar(obj, field, out, "bool", &Value::is_boolean);
}

Result<void> getInt(const Value& obj, std::string_view field, long long& out) {
  return getIntegral(obj, field, out, "int");
}

Result<void> getInt(const Value& obj, std::string_view field, int& out) { return getIntegral(obj, field, out, "int"); }

Result<void> getDouble(const Value& obj, std::string_view field, double& out) {
  return getScalar(obj, field, out, "float64", &Value::is_number);
}

Result<void> getStringMap(const Value& obj, std::string_view field, std::map<std::string, std::string>& out) {
  return applyEach(obj, field, out, [&](const Value& v, std::map<std::string, std::string>& result) {
    return addEntries(v, field, result);
  });
}

Result<void> getStringMap(const Value& obj, std::string_view field,
                          std::optional<std::map<std::string, std::string>>& out) {
  std::optional<std::map<std::string, std::string>> result = out;
  VT_TRY(forEachField(obj, field, [&](const Value& v) -> Result<void> {
    if (v.is_null()) {
      result.reset();
      return {};
    }
    if (!result) result.emplace();
    return addEntries(v, field, *result);
  }));
  out = std::move(result);
  return {};
}

// ---- Cursor -----------------------------------------------------------------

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
    if (pos_ >= s_.size()) return false;
    const auto c = static_cast<unsigned char>(s_[pos_]);
    if (c == '"') {
      ++pos_;
      return true;
    }
    if (c < 0x20) return false;
    if (c >= 0x80) {
      pos_ += appendSequence(out, s_.substr(pos_));
      continue;
    }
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
          const int v = hexDigitValue(static_cast<unsigned char>(s_[pos_ + static_cast<std::size_t>(i)]));
          if (v < 0) return false;
          r = (r << 4) | static_cast<char32_t>(v);
        }
        if (r >= 0xD800 && r <= 0xDFFF) return false;  // pairs are left to the parser
        pos_ += 4;
        appendRune(out, r);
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
  if (n == 0 || n > 18 || (n > 1 && s_[first] == '0')) return false;
  if (p < s_.size() && (s_[p] == '.' || s_[p] == 'e' || s_[p] == 'E')) return false;
  long long v = 0;
  for (std::size_t i = first; i < p; ++i) v = v * 10 + (s_[i] - '0');
  out = negative ? -v : v;
  pos_ = p;
  return true;
}

bool Cursor::word(std::string_view w) {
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
      if (depth >= kMaxSkipDepth) return false;
      ++pos_;
      if (eat('}')) return true;
      do {
        if (peek() != '"' || !skipString() || !eat(':') || !skipValue(depth + 1)) return false;
      } while (eat(','));
      return eat('}');
    case '[':
      if (depth >= kMaxSkipDepth) return false;
      return array([&] { return skipValue(depth + 1); });
    case '"': return skipString();
    case 't': return word("true");
    case 'f': return word("false");
    case 'n': return word("null");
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
    if (c < 0x20) return false;
    if (c != '\\') {
      ++pos_;
      continue;
    }
    if (pos_ + 1 >= s_.size()) return false;
    const char esc = s_[pos_ + 1];
    pos_ += 2;
    if (esc == 'u') {
      if (pos_ + 4 > s_.size()) return false;
      for (std::size_t i = 0; i < 4; ++i) {
        if (hexDigitValue(static_cast<unsigned char>(s_[pos_ + i])) < 0) return false;
      }
      pos_ += 4;
    } else if (std::string_view(R"("\/bfnrt)").find(esc) == std::string_view::npos) {
      return false;
    }
  }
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
  if (integral) {
    std::int64_t i = 0;
    if (std::from_chars(b, e, i).ec == std::errc()) return true;
    std::uint64_t u = 0;
    if (std::from_chars(b, e, u).ec == std::errc()) return true;
  }
  double d = 0;
  return std::from_chars(b, e, d).ec == std::errc();
}

std::string kindName(const Value& v) {
  switch (v.type()) {
    case Value::value_t::string: return "string";
    case Value::value_t::boolean: return "bool";
    case Value::value_t::array: return "array";
    case Value::value_t::object: return "object";
    case Value::value_t::null: return "null";
    default: return "number";
  }
}

}  // namespace vt::json
