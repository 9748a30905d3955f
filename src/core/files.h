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

// How an errno value is spelt: as Go renders it, the C library's text with
// its first letter in lower case unless the first word is an acronym ("no
// such file or directory", "RFS specific error"); or the C library's text
// as it stands ("No space left on device"), which the updater prints.
enum class ErrnoSpelling { go, system };

[[nodiscard]] std::string errnoText(int err, ErrnoSpelling spelling = ErrnoSpelling::go);

// "<op> <path>: <errno text>", Go's form of a failed file operation
// ("open /x/config.json: permission denied"). The path is a view so that
// building the arguments allocates nothing that could disturb errno.
[[nodiscard]] Error pathError(std::string_view op, std::string_view path, int err,
                              ErrnoSpelling spelling = ErrnoSpelling::go);

}  // namespace vt
