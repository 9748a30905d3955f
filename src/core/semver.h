// Semantic versions as the release manifest writes them: an optional "v",
// one to three dot-separated numbers (missing ones are 0, leading zeros
// accepted), an optional "-pre.release" and an optional "+build" part.
// Ordering is Semantic Versioning 2.0.0 precedence (build metadata ignored).
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::core {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> prerelease;  // identifiers, empty when none

  // Nullopt when `text` does not follow the syntax above.
  [[nodiscard]] static std::optional<SemVer> parse(std::string_view text);
};

// <0, 0, >0 by precedence.
[[nodiscard]] int compareSemVer(const SemVer& a, const SemVer& b);

}  // namespace vt::core
