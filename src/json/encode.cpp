// The platform's peers, and the files this client shares with older
// versions of itself, expect Go's encoding/json byte for byte: its string
// escapes and its float formatting. nlohmann's own dump() differs in both,
// so the writer is our own and only the value type is nlohmann's.
#include "json/encode.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "core/hex.h"
#include "core/utf8.h"

namespace vt::json {

namespace {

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
            out.push_back(core::kLowerHexDigits[c >> 4]);
            out.push_back(core::kLowerHexDigits[c & 0xF]);
          } else {
            out.push_back(static_cast<char>(c));
          }
      }
      ++i;
      continue;
    }
    core::DecodedRune d = core::decodeRune(s.substr(i));
    if (d.rune == core::kReplacementChar && d.size == 1) {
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

}  // namespace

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

}  // namespace vt::json
