// Small POSIX file-system helpers of the archive code, with error texts in
// the "<op> <path>: <reason>" shape the rest of the program reports
// (pathError of core/files.h).
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/files.h"

namespace vt::deploy {

// The entry names of a directory (without "." and ".."), in byte order.
[[nodiscard]] Result<std::vector<std::string>> listDirectory(const std::string& path);

// The whole content of a small file, or nothing when it does not exist
// (ENOENT, ENOTDIR); other failures are errors.
[[nodiscard]] Result<std::optional<std::string>> readIfExists(const std::string& path);

// lstat; ENOENT and the like come back as errors.
[[nodiscard]] Result<struct stat> lstatPath(const std::string& path);

}  // namespace vt::deploy
