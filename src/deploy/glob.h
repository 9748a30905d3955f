// Shell-style globs for the extra exclude patterns of the archive, with the
// semantics of Go's path matching: the whole name must match, "*" and "?"
// never cross "/", "[...]" classes with ranges and "^" negation, "\" escapes.
#pragma once

#include <string_view>

#include "core/error.h"

namespace vt::deploy {

// The error of a malformed pattern (an unclosed class, a trailing "\", a
// class with a missing or reversed range end).
[[nodiscard]] const core::Error& errBadPattern();

// Whether `name` matches `pattern` as a whole. A malformed pattern is an
// error even when `name` would not match.
[[nodiscard]] core::Result<bool> globMatch(std::string_view pattern, std::string_view name);

// Checks `pattern` for the syntax errors globMatch would report.
[[nodiscard]] core::Result<void> validateGlob(std::string_view pattern);

}  // namespace vt::deploy
