// Putting a verified release in place of the running executable and running
// it in our place.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/error.h"
#include "update/manifest.h"

namespace vt::update {

// "vt-<os>-<arch>" of this build, ".exe" appended on Windows.
[[nodiscard]] std::string assetName();

// What the asset download may take: a release host that floods or trickles
// must not fill the disk or hold the command for hours.
struct DownloadLimits {
  std::uint64_t maxBytes = std::uint64_t{256} << 20;
  std::uint64_t minBytesPerSecond = 1024;  // over any `rateWindow`
  std::chrono::milliseconds rateWindow{30000};
};

// Download this build's asset, check its SHA-256 against the manifest and
// replace the running executable with it. The manifest must be verified.
// A larger asset fails with "failed to download binary: larger than N bytes".
[[nodiscard]] core::Result<void> SecureUpdate(const UpdateManifest& manifest, const DownloadLimits& limits = {});

// Copy `source` over `target`, keeping the previous target as target + ".old".
// When the copy fails after the target was moved aside, it is moved back, so
// a working executable is always left at `target`.
[[nodiscard]] core::Result<void> replaceFile(const std::filesystem::path& source, const std::filesystem::path& target);

// Windows: deletes the executable's ".old" copy that an earlier update had
// to leave (a running program there cannot be replaced, only renamed). It
// is still running while the restarted new executable runs, and Windows
// refuses to delete it then: the next start tries again. Elsewhere the
// running file is replaced in place, and no ".old" file is ever deleted.
void removeReplacedExecutable();

// Run the (new) executable with "--no-auto-update" and `args`, wait for it;
// when it succeeds call `beforeExit` and end the process with status 0.
// The executable is the one SecureUpdate installed in this process, else
// the running one.
// Returns only on failure.
[[nodiscard]] core::Error restartWithNewBinary(const std::vector<std::string>& args,
                                               const std::function<void()>& beforeExit);

}  // namespace vt::update
