// Putting a verified release in place of the running executable and running
// it in our place.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/error.h"
#include "update/manifest.h"

namespace vt::update {

// "vt-<os>-<arch>" of this build, ".exe" appended on Windows.
[[nodiscard]] std::string assetName();

// Download this build's asset, check its SHA-256 against the manifest and
// replace the running executable with it. The manifest must be verified.
[[nodiscard]] Result<void> SecureUpdate(const UpdateManifest& manifest);

// Copy `source` over `target`, keeping the previous target as target + ".old".
[[nodiscard]] Result<void> replaceFile(const std::filesystem::path& source, const std::filesystem::path& target);

// Run the (new) executable with "--no-auto-update" and `args`, wait for it;
// when it succeeds call `beforeExit` and end the process with status 0.
// Returns only on failure.
[[nodiscard]] Error restartWithNewBinary(const std::vector<std::string>& args,
                                         const std::function<void()>& beforeExit);

}  // namespace vt::update
