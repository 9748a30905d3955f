// Following an app's rollout on the console: the deploy's wait and
// `vt info --wait` show each new status the platform reports, and the
// latter waits for an app that is already on the platform.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "core/context.h"
#include "core/error.h"
#include "resources/manager.h"
#include "resources/status_changes.h"

namespace vt::deploy {

// A wait watch that prints "Status: <status>[ — <message>]" (info style,
// nothing in JSON mode) for each change after `shown`, and hands the wait
// `knownStatus` as its first look.
[[nodiscard]] resources::WaitWatch rolloutWatch(resources::StatusChanges shown, std::string knownStatus = {});

// The port a deploy failure names for an app: its first port entry, or 0.
[[nodiscard]] long long appPort(const resources::AppResource& app);

// Follows the rollout of `app`, already on the platform, for up to `limit`:
// a status that is already final ("synced" or a failed status) is the
// outcome at once; otherwise the wait for a known resource, starting from
// the status `app` has. Returns the app's last record and, in `outcome`,
// the judgement: success for "synced", else the deploy's failure text, or
// "timed out after <limit> waiting for <name>". Errors: "app not found on
// server — it may have been deleted", or the platform's refusal of the
// connection.
struct Followed {
  resources::Resource last;
  core::Result<void> outcome;
};
[[nodiscard]] core::Result<Followed> followRollout(resources::ResourceManager& manager, const core::Context& ctx,
                                             const resources::AppResource& app, std::chrono::milliseconds limit);

}  // namespace vt::deploy
