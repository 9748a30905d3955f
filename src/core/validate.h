// The checks every user-supplied value passes before it reaches .vt.json or
// the platform. Each error text is shown to the user as it stands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"

namespace vt {

// Trimmed non-empty, at most 63 bytes, letters/digits with inner hyphens.
[[nodiscard]] Result<void> validateAppName(std::string_view name);
// Trimmed non-empty, at most 253 bytes, such labels joined by single dots.
[[nodiscard]] Result<void> validateDomain(std::string_view domain);
// A letter or "_" then letters, digits, "_"; never VT_AI_KEY in any case.
[[nodiscard]] Result<void> validateEnvKey(std::string_view key);
// The resource tiers, smallest first.
inline constexpr std::string_view kTiers[] = {"t1", "t2", "t3"};
// One of kTiers once trimmed and lower-cased.
[[nodiscard]] Result<void> validateTier(std::string_view tier);
// 1 to 65535.
[[nodiscard]] Result<void> validatePort(std::int64_t port);
// Trimmed non-empty and shaped like local@domain.tld.
[[nodiscard]] Result<void> validateEmail(std::string_view email);
// At least 8 bytes.
[[nodiscard]] Result<void> validatePassword(std::string_view password);

// A directory name made into an app name: lower case, white space and "_"
// runs as "-", only a-z 0-9 "-" kept, no leading, trailing or doubled "-".
// May be empty.
[[nodiscard]] std::string NormalizeString(std::string_view s);

}  // namespace vt
