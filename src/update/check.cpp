/*
 * Compares the running client's version with the release manifest's version. When the manifest is
 * newer, it verifies the manifest's signature, installs the matching asset, and then restarts into
 * it. Fetching and comparing come before verifying and installing, so nothing is downloaded for a
 * manifest that fails verification. Nothing is attempted when the versions are equal or
 * unparsable.
 */
#include "update/check.h"

#include <cstdio>
#include <string>

#include "console/console.h"
#include "core/process.h"
#include "core/semver.h"
#include "core/settings.h"
#include "update/install.h"
#include "update/manifest.h"

namespace vt::update {

bool isNewerVersion(std::string_view current, std::string_view latest) {
  // The parser takes one leading "v" itself.
  auto cur = core::SemVer::parse(current);
  auto lat = core::SemVer::parse(latest);
  if (!cur || !lat) return false;
  // The comparison is strict, so a release equal to the client gives false and is not reinstalled.
  return core::compareSemVer(*lat, *cur) > 0;
}

namespace {

// Plain lines, printed in JSON mode too, but there on standard error: standard
// output then holds only the command's JSON document.
void updateLine(const std::string& text) {
  if (console::jsonMode()) {
    console::writeErr(text);
  } else {
    console::writeOut(text);
  }
}

}  // namespace

core::Result<bool> RunCheckAndUpdate() {
  auto manifest = GetLatestManifest(FetchLimits{.standardTransport = true});
  if (!manifest) return std::unexpected(core::Error::wrap("failed to fetch update manifest", manifest.error()));
  const std::string current = core::clientVersion();
  // Returning false here, rather than an error, lets the caller go on with its command unchanged.
  if (!isNewerVersion(current, manifest->Version)) return false;

  updateLine("Updating from " + current + " to " + manifest->Version + "...\n");
  if (auto v = VerifyManifest(*manifest); !v) {
    return std::unexpected(
        core::Error::wrap("SECURITY ALERT: update manifest signature verification failed", v.error()));
  }
  if (auto u = SecureUpdate(*manifest); !u) {
    return std::unexpected(core::Error::wrap("secure update failed", u.error()));
  }
  updateLine("Update successful!\n");
  return true;
}

core::Result<void> checkAndUpdateIfNeeded(const std::function<void()>& beforeExit) {
  auto updated = RunCheckAndUpdate();
  if (!updated) return std::unexpected(core::Error::wrap("update failed", updated.error()));
  if (!*updated) return {};
  updateLine("Update complete! Restarting...\n");
  // restartWithNewBinary returns only on failure, so this line always yields an error; on success
  // the process has already exited with status 0.
  return std::unexpected(restartWithNewBinary(core::processArgs(), beforeExit));
}

}  // namespace vt::update
