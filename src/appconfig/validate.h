// The platform's rules for the names and settings a .vt.json record holds
// (and the deploy flags that override them). Each error text is shown to the
// user as it stands.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace vt::appconfig {

// Trimmed non-empty, at most 63 bytes, letters/digits with inner hyphens.
[[nodiscard]] core::Result<void> validateAppName(std::string_view name);
// A letter or "_" then letters, digits, "_"; never VT_AI_KEY in any case,
// the local AI credential that must not reach the platform.
[[nodiscard]] core::Result<void> validateEnvKey(std::string_view key);
// "t1", "t2" or "t3" once trimmed and lower-cased.
[[nodiscard]] core::Result<void> validateTier(std::string_view tier);

// A directory name made into an app name: lower case, white space and "_"
// runs as "-", only a-z 0-9 "-" kept, no leading, trailing or doubled "-".
// May be empty.
[[nodiscard]] std::string NormalizeString(std::string_view s);

}  // namespace vt::appconfig
