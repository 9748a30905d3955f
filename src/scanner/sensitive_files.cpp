#include "scanner/sensitive_files.h"

#include <cstddef>
#include <string>

#include "core/native_files.h"
#include "core/utf8.h"

namespace vt::scanner {
namespace {

// The last `count` code points of `s` (all of a shorter text).
std::string_view lastCodePoints(std::string_view s, std::size_t count) {
  std::size_t at = s.size();
  for (std::size_t seen = 0; at > 0 && seen < count; ++seen) {
    --at;
    while (at > 0 && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) --at;
  }
  return s.substr(at);
}

// The first `count` code points of `s` (all of a shorter text).
std::string_view firstCodePoints(std::string_view s, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t seen = 0; at < s.size() && seen < count; ++seen) {
    const core::DecodedRune r = core::decodeRune(s.substr(at));
    at += r.size == 0 ? 1 : r.size;
  }
  return s.substr(0, at);
}

// The ASCII `suffix` / `prefix` ignoring letter case, with Unicode folding
// (a Kelvin sign is a "k").
bool endsWithFold(std::string_view s, std::string_view suffix) {
  return core::equalFold(lastCodePoints(s, suffix.size()), suffix);
}
bool startsWithFold(std::string_view s, std::string_view prefix) {
  return core::equalFold(firstCodePoints(s, prefix.size()), prefix);
}

}  // namespace

bool isSensitiveFileName(std::string_view baseName) {
  std::string folded;
  std::string_view name = baseName;
  if constexpr (core::native::kNamesIgnoreCase) {
    folded = core::native::asciiLower(baseName);
    name = folded;
  }
  return name == ".env" || name.ends_with(".pem") || name.ends_with(".key") || name == "id_rsa" ||
         name == "secrets.json";
}

bool holdsCredentials(std::string_view name) {
  return core::equalFold(name, ".env") || endsWithFold(name, ".pem") || endsWithFold(name, ".key") ||
         core::equalFold(name, "id_rsa") || core::equalFold(name, "secrets.json") || startsWithFold(name, ".env.") ||
         endsWithFold(name, ".env");
}

}  // namespace vt::scanner
