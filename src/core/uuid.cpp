// UUID text forms as the usual Go UUID package reads and writes them; its
// error texts are kept because decode errors reach the user verbatim.
#include "core/uuid.h"

#include <fmt/format.h>

#include "core/hex.h"
#include "core/random.h"
#include "core/utf8.h"

namespace vt::core {

namespace {

// Turns two hex characters into one byte, high nibble first: 'a','F' gives 0xAF. If either
// character is not a hex digit it returns false and leaves `out` untouched.
bool hexByte(char hi, char lo, std::uint8_t& out) {
  int h = hexDigitValue(static_cast<unsigned char>(hi));
  int l = hexDigitValue(static_cast<unsigned char>(lo));
  if (h < 0 || l < 0) return false;
  out = static_cast<std::uint8_t>(h << 4 | l);
  return true;
}

constexpr std::size_t kCanonicalLen = 36;
// Start of each byte's two hex digits in the 36-character form. Pairs step by 2 and jump over the
// dashes at 8, 13, 18 and 23, so byte 4 starts at 9 and byte 15 at 34.
constexpr std::size_t kByteOffsets[16] = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};

}  // namespace

Result<Uuid> Uuid::parse(std::string_view text) {
  Uuid u;
  std::string_view s = text;
  // The length alone picks the form: 36 is canonical, 45 carries the nine-character urn prefix, 38
  // is braced and 32 is bare hex. Any other length fails, naming the length of the whole text.
  switch (s.size()) {
    case kCanonicalLen: break;
    case kCanonicalLen + 9:
      // The prefix is compared under case folding, so "URN:UUID:" is accepted as well. The error
      // quotes the nine bytes found.
      if (!equalFold(s.substr(0, 9), "urn:uuid:")) {
        return fail("invalid urn prefix: " + quoteGo(s.substr(0, 9)));
      }
      s.remove_prefix(9);
      break;
    case kCanonicalLen + 2:
      if (s.front() != '{' || s.back() != '}') return fail("invalid UUID format");
      // Only the two ends are checked for braces. The inner 36 characters then pass the same dash
      // and hex checks as the canonical form.
      s = s.substr(1, kCanonicalLen);
      break;
    // Bare hex is read pair by pair with no dash checks, and the result returns at once.
    case 32:
      for (std::size_t i = 0; i < 16; ++i) {
        if (!hexByte(s[i * 2], s[i * 2 + 1], u.bytes_[i])) return fail("invalid UUID format");
      }
      return u;
    default: return fail(fmt::format("invalid UUID length: {}", text.size()));
  }
  if (s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') return fail("invalid UUID format");
  for (std::size_t i = 0; i < 16; ++i) {
    std::size_t at = kByteOffsets[i];
    if (!hexByte(s[at], s[at + 1], u.bytes_[i])) return fail("invalid UUID format");
  }
  return u;
}

Uuid Uuid::newV4() {
  Uuid u;
  fillRandom(u.bytes_.data(), u.bytes_.size());
  // Only the top four bits of byte 6 and the top two bits of byte 8 are overwritten, so 122 of the
  // 128 bits stay random.
  u.bytes_[6] = static_cast<std::uint8_t>((u.bytes_[6] & 0x0F) | 0x40);  // version 4
  u.bytes_[8] = static_cast<std::uint8_t>((u.bytes_[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return u;
}

std::string Uuid::toString() const {
  std::string out;
  out.reserve(kCanonicalLen);
  for (std::size_t i = 0; i < 16; ++i) {
    // A dash before bytes 4, 6, 8 and 10 gives the 8-4-4-4-12 digit groups.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kLowerHexDigits[bytes_[i] >> 4]);
    out.push_back(kLowerHexDigits[bytes_[i] & 0xF]);
  }
  return out;
}

// Nil means all sixteen bytes are zero, the state the default constructor leaves.
bool Uuid::isNil() const {
  for (auto b : bytes_) {
    if (b != 0) return false;
  }
  return true;
}

}  // namespace vt::core
