/*
 * Reads and writes durations in Go's text form, such as "1h30m1.5s". parseGoDuration walks the
 * text one number-and-unit segment at a time. It converts each segment to nanoseconds and adds it
 * to an unsigned magnitude, checking for overflow before it can happen, and applies the sign at
 * the end. Every error quotes the whole input through quoteDuration. formatGoDuration goes the
 * other way: it picks a sub-second unit or an hours-minutes-seconds layout, and withFraction
 * writes each decimal part.
 */
#include "core/duration.h"

#include <cstdint>
#include <limits>
#include <optional>

#include <fmt/format.h>

namespace vt::core {

namespace {

// Go's time.quote: bytes outside printable ASCII as \x escapes.
std::string quoteDuration(std::string_view s) {
  // A quote or backslash gets a backslash in front. Any other byte outside printable ASCII becomes
  // two lower-case hex digits, so a tab inside "a", "b" comes out as "a\x09b" in quotes.
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      out += fmt::format("\\x{:02x}", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Nanoseconds per unit. Any other unit text, including an upper-case spelling, is rejected.
std::optional<std::uint64_t> unitOf(std::string_view unit) {
  if (unit == "ns") return 1;
  if (unit == "us" || unit == "\xc2\xb5s" || unit == "\xce\xbcs") return 1000;
  if (unit == "ms") return 1000 * 1000;
  if (unit == "s") return 1000ull * 1000 * 1000;
  if (unit == "m") return 60ull * 1000 * 1000 * 1000;
  if (unit == "h") return 3600ull * 1000 * 1000 * 1000;
  return std::nullopt;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The magnitude may reach 2^63 only because a negative duration can: its value is then int64's
// minimum.
constexpr std::uint64_t kMaxMagnitude = std::uint64_t{1} << 63;  // one past int64's maximum

}  // namespace

Result<std::chrono::nanoseconds> parseGoDuration(std::string_view text) {
  const std::string_view orig = text;
  auto invalid = [&] { return fail("time: invalid duration " + quoteDuration(orig)); };
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // A bare "0", signed or not, is the one number accepted without a unit.
  if (text == "0") return std::chrono::nanoseconds(0);
  if (text.empty()) return invalid();
  std::uint64_t total = 0;
  while (!text.empty()) {
    if (!(text[0] == '.' || isDigit(text[0]))) return invalid();
    // The whole part, then the fraction, as Go reads them: digits past what
    // fits in the fraction's scale only lose precision.
    std::uint64_t whole = 0;
    std::size_t i = 0;
    for (; i < text.size() && isDigit(text[i]); ++i) {
      // The check comes before the multiply, so the uint64 cannot wrap, and a whole part above
      // 2^63 fails.
      if (whole > (std::numeric_limits<std::uint64_t>::max() - 9) / 10 || whole * 10 + (text[i] - '0') > kMaxMagnitude)
        return invalid();
      whole = whole * 10 + static_cast<std::uint64_t>(text[i] - '0');
    }
    const bool hadWhole = i > 0;
    std::uint64_t frac = 0;
    double scale = 1;
    bool hadFrac = false;
    if (i < text.size() && text[i] == '.') {
      ++i;
      const std::size_t start = i;
      bool overflowed = false;
      for (; i < text.size() && isDigit(text[i]); ++i) {
        if (overflowed) continue;
        // Once frac cannot take another digit, the remaining digits are skipped and scale stops
        // growing, so only precision is lost.
        if (frac > (std::numeric_limits<std::int64_t>::max() - 9) / 10) {
          overflowed = true;
          continue;
        }
        frac = frac * 10 + static_cast<std::uint64_t>(text[i] - '0');
        scale *= 10;
      }
      hadFrac = i > start;
    }
    // "." alone, or ".h", has no digits on either side and is invalid.
    if (!hadWhole && !hadFrac) return invalid();
    std::size_t u = i;
    while (u < text.size() && text[u] != '.' && !isDigit(text[u])) ++u;
    const std::string_view unitText = text.substr(i, u - i);
    if (unitText.empty()) return fail("time: missing unit in duration " + quoteDuration(orig));
    const auto unit = unitOf(unitText);
    if (!unit) {
      return fail("time: unknown unit " + quoteDuration(unitText) + " in duration " + quoteDuration(orig));
    }
    if (whole > kMaxMagnitude / *unit) return invalid();
    std::uint64_t value = whole * *unit;
    if (frac > 0) {
      // The fraction is scaled by unit/scale and truncated. For "1.5h" that adds 5 × (3600e9 / 10)
      // = 1800e9 to 3600e9.
      value += static_cast<std::uint64_t>(static_cast<double>(frac) * (static_cast<double>(*unit) / scale));
      if (value > kMaxMagnitude) return invalid();
    }
    if (total > kMaxMagnitude - value) return invalid();
    total += value;
    text.remove_prefix(u);
  }
  if (negative) {
    // 2^63 cannot be negated as an int64, so it maps straight to the minimum.
    return std::chrono::nanoseconds(total == kMaxMagnitude ? std::numeric_limits<std::int64_t>::min()
                                                           : -static_cast<std::int64_t>(total));
  }
  // Without a minus sign the limit is one lower than the magnitude allowed above.
  if (total > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return invalid();
  return std::chrono::nanoseconds(static_cast<std::int64_t>(total));
}

namespace {

// "<whole>[.<fraction without trailing zeros>]" of v / 10^digits.
std::string withFraction(std::uint64_t v, int digits) {
  std::uint64_t div = 1;
  for (int i = 0; i < digits; ++i) div *= 10;
  std::string out = std::to_string(v / div);
  // The remainder is zero-padded to `digits` before trailing zeros are dropped, so
  // withFraction(1050, 3) gives "1.05".
  std::string frac = fmt::format("{:0{}}", v % div, digits);
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  if (!frac.empty()) out += "." + frac;
  return out;
}

}  // namespace

std::string formatGoDuration(std::chrono::nanoseconds d) {
  const std::int64_t n = d.count();
  if (n == 0) return "0s";
  const std::string sign = n < 0 ? "-" : "";
  // Negating n+1 and adding 1 avoids overflow for int64's minimum.
  const std::uint64_t u = n < 0 ? static_cast<std::uint64_t>(-(n + 1)) + 1 : static_cast<std::uint64_t>(n);
  constexpr std::uint64_t kSecond = 1000ull * 1000 * 1000;
  if (u < kSecond) {
    if (u < 1000) return sign + std::to_string(u) + "ns";
    if (u < 1000 * 1000) return sign + withFraction(u, 3) + "\xc2\xb5s";
    return sign + withFraction(u, 6) + "ms";
  }
  // Seconds are always written, even when zero: 60 s gives "1m0s", and 90 min 1.5 s gives
  // "1h30m1.5s".
  std::string out = withFraction(u % (60 * kSecond), 9) + "s";
  const std::uint64_t minutes = u / (60 * kSecond);
  if (minutes > 0) {
    out = std::to_string(minutes % 60) + "m" + out;
    if (minutes >= 60) out = std::to_string(minutes / 60) + "h" + out;
  }
  return sign + out;
}

}  // namespace vt::core
