// Waiting for a resource to finish a rollout by polling the cache every
// 500 ms. The clock is a parameter so the state machine can be driven by a
// fake clock in tests.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "core/context.h"
#include "core/error.h"
#include "core/log.h"
#include "resources/cache.h"

namespace vt::resources {

class WaitClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~WaitClock() = default;
  [[nodiscard]] virtual time_point now() = 0;
  // Sleeps until `t`; false when `ctx` ended first.
  [[nodiscard]] virtual bool sleepUntil(const core::Context& ctx, time_point t) = 0;
};

// The steady clock with real sleeps.
[[nodiscard]] WaitClock& realClock();

inline constexpr std::chrono::milliseconds kSyncPollPeriod{500};

// The sync wait: returns the resource once its rollout is over (its status
// may be "synced" or a failure the caller judges), no resource and no error
// when an existing resource is gone, "timeout waiting for resource <id>"
// at the limit or when `ctx` ends. `fatal`, when given, is asked on each
// tick for an error that makes waiting pointless (the connection refused).
[[nodiscard]] core::Result<std::optional<Resource>> waitForSync(
    const ResourceCache& cache, const core::Context& ctx, const core::Uuid& id, std::chrono::milliseconds limit,
    bool isNewResource, WaitClock& clock, const core::log::Logger& logger,
    const std::function<std::optional<core::Error>()>& fatal = {});

}  // namespace vt::resources
