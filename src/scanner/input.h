// How the scanner reads the project: through the project reader
// (core/project_files: no link out of the project, regular files only, never
// a blocking open, a stated byte limit), every failure meaning "cannot be
// read", and text made valid UTF-8 before it meets a pattern so stray bytes
// match the way "any character" should.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/project_files.h"

namespace vt::scanner::input {

// What a check reads of one file at most: a larger file is skipped like an
// unreadable one.
inline constexpr std::size_t kCheckedFileLimit = 4 * 1024 * 1024;

enum class Presence { Absent, Present, Unknown };
// Absent only when the system answers "no such file" (symlinks followed);
// Unknown for any other failure to examine it.
[[nodiscard]] Presence presence(const std::filesystem::path& path);

// A line of this many bytes or more (before its line feed) ends a read.
inline constexpr std::size_t kMaxLineBytes = core::ProjectLineReader::kMaxLine;

// `text` itself when it is valid UTF-8, else a copy in `storage` with every
// undecodable byte replaced by U+FFFD.
[[nodiscard]] std::string_view matchable(std::string_view text, std::string& storage);

}  // namespace vt::scanner::input
