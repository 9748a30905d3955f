/*
 * Polls the resource cache on a fixed tick until a resource's rollout ends, the resource
 * disappears, the limit passes, the context ends or the caller's fatal check reports an error. A
 * WaitClock supplies both the current time and the sleeps, so waitForSync runs the same state
 * machine on realClock() or on any other clock it is given. The status seen on the first poll that
 * finds the resource decides which later status counts as completion.
 */
#include "resources/wait.h"

namespace vt::resources {

namespace {

// Real clock: sleepUntil hands the remaining interval to the context's wait, so its result is
// whatever ctx.waitFor reports for that interval.
class SteadyClock final : public WaitClock {
 public:
  time_point now() override { return std::chrono::steady_clock::now(); }
  bool sleepUntil(const core::Context& ctx, time_point t) override { return ctx.waitFor(t - now()); }
};

// The two statuses treated as an unfinished rollout; every other status, failures included, counts
// as settled.
bool processing(const std::string& status) { return status == "syncing" || status == "pending"; }

}  // namespace

WaitClock& realClock() {
  // One function-local instance, built on first use and shared by every caller.
  static SteadyClock clock;
  return clock;
}

core::Result<std::optional<Resource>> waitForSync(const ResourceCache& cache, const core::Context& ctx,
                                                  const core::Uuid& id, std::chrono::milliseconds limit,
                                                  bool isNewResource, WaitClock& clock, const core::log::Logger& logger,
                                                  const std::function<std::optional<core::Error>()>& fatal) {
  // Deadline and ticks both come from the injected clock, so a fake clock controls them together.
  const auto deadline = clock.now() + limit;
  auto nextTick = clock.now() + kSyncPollPeriod;
  std::string initialStatus;
  bool processingSeen = false;
  auto timeout = [&] { return core::fail(core::errorf("timeout waiting for resource {}", id.toString())); };
  for (;; nextTick += kSyncPollPeriod) {
    // The last partial period is not polled: a 1200 ms limit polls at 500 and 1000 ms, then sleeps
    // to 1200 and times out.
    if (nextTick > deadline) {
      (void)clock.sleepUntil(ctx, deadline);
      return timeout();
    }
    // A context that ends during the sleep gives the same timeout error as the deadline.
    if (!clock.sleepUntil(ctx, nextTick)) return timeout();
    if (fatal) {
      if (auto err = fatal()) return core::fail(*err);
    }
    auto found = cache.ResourceByID(id);
    if (!found) {
      // A just-created resource may not be cached yet, so its absence keeps polling; for an
      // existing resource absence ends the wait with no resource and no error.
      if (isNewResource) continue;
      return std::optional<Resource>();
    }
    const std::string status = found->GetStatus();
    if (initialStatus.empty()) {
      initialStatus = status;
      if (processing(status)) processingSeen = true;
    }
    // Starting from synced, a processing status must appear first; until then a synced status
    // belongs to the previous rollout.
    if (initialStatus == "synced" && !processingSeen) {
      if (processing(status)) {
        logger.debug("Resource status changed to processing", {{"id", id.toString()}, {"status", status}});
        processingSeen = true;
      }
    } else if (processingSeen) {
      if (!processing(status)) {
        logger.debug("Resource sync completed", {{"id", id.toString()}, {"status", status}});
        return std::optional<Resource>(*found);
      }
    } else if (isNewResource && !processing(status)) {
      logger.debug("New resource already in final state", {{"id", id.toString()}, {"status", status}});
      return std::optional<Resource>(*found);
    }
  }
}

}  // namespace vt::resources
