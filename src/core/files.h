// File helpers every module shares.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"

namespace vt {

// Write `data` to `path` atomically: a temporary file beside it with `mode`,
// flushed, then renamed over the target. A crash never leaves a half file.
[[nodiscard]] Result<void> writeFileAtomic(const std::filesystem::path& path, std::string_view data,
                                           unsigned mode);

// Read a whole file.
[[nodiscard]] Result<std::string> readFile(const std::filesystem::path& path);

// Create "prefix-*suffix" exclusively with mode 0600 in the system temporary
// directory ($TMPDIR or /tmp), "*" replaced by a random decimal number.
// Returns the path; the file is closed.
[[nodiscard]] Result<std::filesystem::path> createTempFile(std::string_view prefix, std::string_view suffix);

}  // namespace vt
