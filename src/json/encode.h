// The one JSON encoder: it reproduces the platform's (Go-style) encoding
// byte for byte.
#pragma once

#include <string>
#include <string_view>

#include "json/value.h"

namespace vt::json {

// Compact encoding: no white space; "<", ">", "&" as \u003c \u003e \u0026;
// U+2028/U+2029 escaped; invalid UTF-8 replaced by U+FFFD; control characters
// as \b \f \n \r \t or \u00XX; integers as integers; other numbers in Go's
// shortest form (exponent below 1e-6 and from 1e21 on).
[[nodiscard]] std::string encode(const Value& v);

// The same, indented by two spaces per level with no prefix, "[]" and "{}"
// for empty containers, ": " between key and value. No final line break.
[[nodiscard]] std::string encodeIndent(const Value& v);

// Encode one string as a JSON string literal (with the quotes).
[[nodiscard]] std::string quote(std::string_view s);

}  // namespace vt::json
