/*
 * Parses version text into three numbers and a list of pre-release identifiers, and orders two
 * versions by precedence. parse drops an optional "v", checks and discards build metadata after
 * "+", takes the pre-release identifiers after the first "-", then reads the remaining numbers.
 * compareSemVer compares the numbers, then the pre-release lists identifier by identifier.
 */
#include "core/semver.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace vt::core {
namespace {

bool isDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isIdentifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

std::optional<std::uint64_t> toNumber(std::string_view s) {
  if (!isDigits(s)) return std::nullopt;
  std::uint64_t v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

std::optional<SemVer> SemVer::parse(std::string_view text) {
  if (!text.empty() && text.front() == 'v') text.remove_prefix(1);

  // Build metadata is checked for syntax and then ignored.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    for (auto id : split(text.substr(plus + 1), '.')) {
      if (!isIdentifier(id)) return std::nullopt;
    }
    text = text.substr(0, plus);
  }

  SemVer v;
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    for (auto id : split(text.substr(dash + 1), '.')) {
      if (!isIdentifier(id)) return std::nullopt;
      // Numeric pre-release identifiers may not have leading zeros ("01" fails, "0" passes),
      // unlike the main numbers; compareSemVer's length-first digit comparison relies on this.
      if (isDigits(id) && id.size() > 1 && id.front() == '0') return std::nullopt;
      v.prerelease.emplace_back(id);
    }
    text = text.substr(0, dash);
  }

  auto numbers = split(text, '.');
  if (numbers.empty() || numbers.size() > 3) return std::nullopt;
  std::uint64_t* slots[3] = {&v.major, &v.minor, &v.patch};
  // Parts that are absent keep their default of 0, so "1.2" reads as 1.2.0.
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    auto n = toNumber(numbers[i]);
    if (!n) return std::nullopt;
    *slots[i] = *n;
  }
  return v;
}

int compareSemVer(const SemVer& a, const SemVer& b) {
  auto cmp = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
  if (int c = cmp(a.major, b.major)) return c;
  if (int c = cmp(a.minor, b.minor)) return c;
  if (int c = cmp(a.patch, b.patch)) return c;
  // A release ranks above any of its pre-releases.
  if (a.prerelease.empty() || b.prerelease.empty()) {
    // cmp(true, false) is 1, so the side without identifiers wins: 1.0.0 against 1.0.0-rc.1 gives
    // 1.
    return cmp(a.prerelease.empty(), b.prerelease.empty());
  }
  std::size_t shared = std::min(a.prerelease.size(), b.prerelease.size());
  for (std::size_t i = 0; i < shared; ++i) {
    const auto& x = a.prerelease[i];
    const auto& y = b.prerelease[i];
    bool xn = isDigits(x);
    bool yn = isDigits(y);
    if (xn && yn) {
      // Compare numerically without overflow: longer digit strings are larger.
      if (int c = cmp(x.size(), y.size())) return c;
      if (int c = x.compare(y)) return c < 0 ? -1 : 1;
    } else if (xn != yn) {
      // A numeric identifier ranks below an alphanumeric one: "1" is less than "alpha".
      return xn ? -1 : 1;
    } else if (int c = x.compare(y)) {
      return c < 0 ? -1 : 1;
    }
  }
  // When all shared identifiers are equal, the longer list ranks higher: 1.0.0-alpha is less than
  // 1.0.0-alpha.1.
  return cmp(a.prerelease.size(), b.prerelease.size());
}

}  // namespace vt::core
