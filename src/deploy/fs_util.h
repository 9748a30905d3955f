// Small file-system helpers of the archive code, with error texts in the
// "<op> <path>: <reason>" shape the rest of the program reports
// (pathError of core/files.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/files.h"
#include "core/native_files.h"

namespace vt::deploy {

using native::listDirectory;

// The whole content of a small file, or nothing when it does not exist
// (ENOENT, ENOTDIR); other failures are errors.
[[nodiscard]] Result<std::optional<std::string>> readIfExists(const std::string& path);

// lstat; ENOENT and the like come back as errors.
[[nodiscard]] Result<native::FileInfo> lstatPath(const std::string& path);

}  // namespace vt::deploy
