// A faithful port of the matching rules of Go's path/filepath Match on a
// system whose separator is "/": patterns are cut into chunks at unbracketed
// stars, each chunk is matched literally (with classes, "?" and escapes), and
// a star may skip any run of characters that holds no "/". After a failed
// match the rest of the pattern is still checked, so a malformed pattern is
// reported whatever the name.
#include "deploy/glob.h"

#include "core/utf8.h"

namespace vt::deploy {
namespace {

// star is set when one or more stars came before the chunk; chunk runs up to the next star outside
// a class; rest starts at that star.
struct Chunk {
  bool star = false;
  std::string_view chunk;
  std::string_view rest;
};

// Leading stars collapse into one flag. An escaped character is stepped over, so "\*" stays
// literal. For example, "*.c*x" gives star=true, chunk ".c", rest "*x".
Chunk scanChunk(std::string_view pattern) {
  Chunk c;
  while (!pattern.empty() && pattern.front() == '*') {
    pattern.remove_prefix(1);
    c.star = true;
  }
  bool inRange = false;
  std::size_t i = 0;
  for (; i < pattern.size(); ++i) {
    const char ch = pattern[i];
    if (ch == '\\') {
      if (i + 1 < pattern.size()) ++i;  // a trailing "\" is caught in matchChunk
    } else if (ch == '[') {
      inRange = true;
    } else if (ch == ']') {
      inRange = false;
    } else if (ch == '*' && !inRange) {
      break;
    }
  }
  c.chunk = pattern.substr(0, i);
  c.rest = pattern.substr(i);
  return c;
}

// One character (possibly escaped) of a class range.
core::Result<char32_t> getEsc(std::string_view& chunk) {
  // A range end may not be empty, "-" or "]", so a class like "[]" or "[a-]" is malformed.
  if (chunk.empty() || chunk.front() == '-' || chunk.front() == ']') return core::fail(errBadPattern());
  if (chunk.front() == '\\') {
    chunk.remove_prefix(1);
    if (chunk.empty()) return core::fail(errBadPattern());
  }
  const core::DecodedRune d = core::decodeRune(chunk);
  chunk.remove_prefix(d.size);
  // Something must remain after the character, because the class still needs its closing "]"; an
  // invalid UTF-8 byte is an error.
  if ((d.rune == core::kReplacementChar && d.size == 1) || chunk.empty()) return core::fail(errBadPattern());
  return d.rune;
}

struct ChunkMatch {
  bool ok = false;
  std::string_view rest;
};

// Once the name stops matching, failed is set but parsing goes on to the end of the chunk, so
// syntax errors are found whatever the name. On success, the unconsumed part of the name is
// returned.
core::Result<ChunkMatch> matchChunk(std::string_view chunk, std::string_view s) {
  bool failed = false;
  while (!chunk.empty()) {
    if (!failed && s.empty()) failed = true;
    switch (chunk.front()) {
      case '[': {
        char32_t r = 0;
        if (!failed) {
          const core::DecodedRune d = core::decodeRune(s);
          r = d.rune;
          s.remove_prefix(d.size);
        }
        chunk.remove_prefix(1);
        bool negated = false;
        if (!chunk.empty() && chunk.front() == '^') {
          negated = true;
          chunk.remove_prefix(1);
        }
        bool match = false;
        int nrange = 0;
        for (;;) {
          // A "]" closes the class only after at least one range.
          if (!chunk.empty() && chunk.front() == ']' && nrange > 0) {
            chunk.remove_prefix(1);
            break;
          }
          VT_TRY_ASSIGN(const char32_t lo, getEsc(chunk));
          char32_t hi = lo;
          // getEsc has just ensured that chunk is not empty, so front() is valid here.
          if (chunk.front() == '-') {
            chunk.remove_prefix(1);
            VT_TRY_ASSIGN(hi, getEsc(chunk));
          }
          if (lo <= r && r <= hi) match = true;
          ++nrange;
        }
        if (match == negated) failed = true;
        break;
      }
      case '?':
        if (!failed) {
          // "?" never matches "/".
          if (s.front() == '/') failed = true;
          s.remove_prefix(core::decodeRune(s).size);
        }
        chunk.remove_prefix(1);
        break;
      case '\\':
        chunk.remove_prefix(1);
        if (chunk.empty()) return core::fail(errBadPattern());
        [[fallthrough]];
      default:
        if (!failed) {
          if (chunk.front() != s.front()) failed = true;
          s.remove_prefix(1);
        }
        chunk.remove_prefix(1);
        break;
    }
  }
  if (failed) return ChunkMatch{};
  return ChunkMatch{true, s};
}

}  // namespace

const core::Error& errBadPattern() {
  static const core::Error e = core::Error::sentinel("syntax error in pattern");
  return e;
}

// Matches one chunk at a time, consuming the name as it goes. When the chunk has a star and the
// direct match is refused, the chunk is retried after skipping 1, 2, ... characters of the name.
core::Result<bool> globMatch(std::string_view pattern, std::string_view name) {
  while (!pattern.empty()) {
    const Chunk c = scanChunk(pattern);
    pattern = c.rest;
    // A trailing lone star takes the rest of the name, provided it holds no "/".
    if (c.star && c.chunk.empty()) return name.find('/') == std::string_view::npos;
    auto m = matchChunk(c.chunk, name);
    // A match is accepted only if it uses up the name or more pattern follows.
    if (m && m->ok && (m->rest.empty() || !pattern.empty())) {
      name = m->rest;
      continue;
    }
    if (!m) return std::unexpected(m.error());
    bool advanced = false;
    if (c.star) {
      for (std::size_t i = 0; i < name.size() && name[i] != '/'; ++i) {
        auto t = matchChunk(c.chunk, name.substr(i + 1));
        if (t && t->ok) {
          // At the last chunk, a match that leaves characters over is passed over in favour of a
          // longer skip. For example, "*.c" against "a.c.c" rejects i=1, which leaves ".c", and
          // accepts i=3, which leaves "".
          if (pattern.empty() && !t->rest.empty()) continue;
          name = t->rest;
          advanced = true;
          break;
        }
        if (!t) return std::unexpected(t.error());
      }
    }
    if (advanced) continue;
    // The rest of the pattern is still parsed, so a malformed tail is an error rather than false.
    VT_TRY(validateGlob(pattern));
    return false;
  }
  return name.empty();
}

// Matching each chunk against an empty name only parses it, which surfaces the same syntax errors
// globMatch reports.
core::Result<void> validateGlob(std::string_view pattern) {
  while (!pattern.empty()) {
    const Chunk c = scanChunk(pattern);
    pattern = c.rest;
    VT_TRY(matchChunk(c.chunk, ""));
  }
  return {};
}

}  // namespace vt::deploy
