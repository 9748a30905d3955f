// The update check that runs before every command, and version comparison.
#pragma once

#include <functional>
#include <string_view>

#include "core/error.h"

namespace vt::update {

// True only when `latest` is a valid version strictly newer than `current`
// (one leading "v" ignored on each; unparsable versions are never newer).
[[nodiscard]] bool isNewerVersion(std::string_view current, std::string_view latest);

// Fetch, compare, verify and install. Returns whether an update was installed.
[[nodiscard]] core::Result<bool> RunCheckAndUpdate();

// The hook's step: update when a newer verified release exists, then run it
// in our place (not returning when it succeeds). `beforeExit` runs before
// the process ends (it tells the interrupt watcher that the end is orderly).
[[nodiscard]] core::Result<void> checkAndUpdateIfNeeded(const std::function<void()>& beforeExit);

}  // namespace vt::update
