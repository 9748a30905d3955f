// The small file-system questions detection asks. None of them fails: a
// path that cannot be examined or read simply does not count.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace vt::detect {

// True when `path` can be examined (symlinks followed) and is not a directory.
[[nodiscard]] bool fileExists(const std::filesystem::path& path);
// True when `path` can be examined at all (a directory counts too).
[[nodiscard]] bool pathExists(const std::filesystem::path& path);
// True when `path` can be examined and is a directory.
[[nodiscard]] bool dirExists(const std::filesystem::path& path);
// What detection reads of one marker file at most: a larger file counts as
// unreadable, as a link out of the project, a FIFO or a directory does.
inline constexpr std::size_t kMarkerFileLimit = 4 * 1024 * 1024;

// The whole text of the project file `name` in `dir` (core/project_files:
// no link out, regular files only, at most kMarkerFileLimit bytes), or ""
// when it cannot be read.
[[nodiscard]] std::string readText(const std::filesystem::path& dir, std::string_view name);
// `text` contains `word` with a double quote right before and after it, the
// form a key or string value takes in JSON.
[[nodiscard]] bool containsQuoted(std::string_view text, std::string_view word);

}  // namespace vt::detect
