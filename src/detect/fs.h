// The small file-system questions detection asks. None of them fails: a
// path that cannot be examined or read simply does not count.
#pragma once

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
// The whole text of `path`, or "" when it cannot be read.
[[nodiscard]] std::string readText(const std::filesystem::path& path);
// `text` contains `word` with a double quote right before and after it, the
// form a key or string value takes in JSON.
[[nodiscard]] bool containsQuoted(std::string_view text, std::string_view word);

}  // namespace vt::detect
