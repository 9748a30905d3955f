// Well-known names of files that hold credentials. The build archive asks
// before packing one, and the AI secret scan never sends one away, so both
// share this single rule.
#pragma once

#include <string_view>

namespace vt::scanner {

// True for the base names ".env", "*.pem", "*.key", "id_rsa" and
// "secrets.json": case-sensitive, except where the file system ignores
// letter case (Windows), where "SECRETS.JSON" is the same file and counts.
[[nodiscard]] bool isSensitiveFileName(std::string_view baseName);

}  // namespace vt::scanner
