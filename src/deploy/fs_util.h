// Small file-system helpers of the archive code, with error texts in the
// "<op> <path>: <reason>" shape the rest of the program reports
// (pathError of core/files.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/files.h"
#include "core/native_files.h"

namespace vt::deploy {

using core::native::listDirectory;

// lstat; ENOENT and the like come back as errors.
[[nodiscard]] core::Result<core::native::FileInfo> lstatPath(const std::string& path);

}  // namespace vt::deploy
