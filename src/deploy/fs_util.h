// Small POSIX file-system helpers of the archive code, with error texts in
// the "<op> <path>: <reason>" shape the rest of the program reports.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace vt::deploy {

// The lower-case reason for an errno value ("no such file or directory").
[[nodiscard]] std::string errnoText(int err);
// "<op> <path>: <reason>"
[[nodiscard]] Error pathError(std::string_view op, std::string_view path, int err);

// The entry names of a directory (without "." and ".."), in byte order.
[[nodiscard]] Result<std::vector<std::string>> listDirectory(const std::string& path);

// The whole content of a small file, or nothing when it does not exist
// (ENOENT, ENOTDIR); other failures are errors.
[[nodiscard]] Result<std::optional<std::string>> readIfExists(const std::string& path);

// lstat; ENOENT and the like come back as errors.
[[nodiscard]] Result<struct stat> lstatPath(const std::string& path);

}  // namespace vt::deploy
