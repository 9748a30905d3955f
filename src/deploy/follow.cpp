/*
 * Follows an app's rollout on the platform and prints each status change as it comes. rolloutWatch
 * builds a watch whose onLook callback prints only the statuses that StatusChanges reports as new.
 * followRollout hands that watch to WaitForResourceSync, starting from the app's own status, and
 * judges the last record with judgeRollout and the port from appPort. A status that is already
 * final skips the wait. A refused connection is a plain error, while a timeout still returns the
 * app's latest record along with a failing outcome.
 */
#include "deploy/follow.h"

#include "console/console.h"
#include "console/terminal_text.h"
#include "core/duration.h"
#include "core/quoted_text.h"
#include "deploy/submission.h"

namespace vt::deploy {

resources::WaitWatch rolloutWatch(resources::StatusChanges shown, std::string knownStatus) {
  resources::WaitWatch watch;
  watch.knownStatus = std::move(knownStatus);
  // The status and message are the platform's words: shown cut and with
  // their control characters escaped.
  watch.onLook = [changes = std::move(shown)](const resources::Resource& r) mutable {
    if (auto text = changes.next(r)) console::printInfo("Status: {}", console::terminalSafe(core::quotedText(*text)));
  };
  return watch;
}

long long appPort(const resources::AppResource& app) {
  // Ports is optional and may be empty; either case gives 0.
  if (app.Values.Ports && !app.Values.Ports->empty()) return app.Values.Ports->front().Number;
  return 0;
}

namespace {

bool finalStatus(const std::string& status) { return status == "synced" || isFailedStatus(status); }

}  // namespace

core::Result<Followed> followRollout(resources::ResourceManager& manager, const core::Context& ctx,
                               const resources::AppResource& app, std::chrono::milliseconds limit) {
  const long long port = appPort(app);
  const resources::Resource start(app);
  // An app that is already synced or failed is judged at once, with no wait and no message.
  if (finalStatus(app.Base.Status)) return Followed{start, judgeRollout(start, port)};
  console::printInfo("Waiting for the rollout of {} to finish (at most {})...", console::terminalSafe(app.Values.Name),
                     core::formatGoDuration(limit));
  auto waited = manager.WaitForResourceSync(
      ctx, app.Base.ID, limit, false,
      rolloutWatch(resources::StatusChanges(app.Base.Status, app.Base.Message), app.Base.Status));
  if (!waited) {
    if (waited.error().is(resources::ErrConnectionRefused())) {
      return core::fail(core::Error::wrap(fmt::format("failed to follow {}", console::terminalSafe(app.Values.Name)),
                              waited.error()));
    }
    // The app as it stands at the limit is still the document to show.
    auto now = manager.ResourceByID(app.Base.ID);
    return Followed{now ? *now : start, core::fail(core::errorf("timed out after {} waiting for {}", core::formatGoDuration(limit),
                                                   console::terminalSafe(app.Values.Name)))};
  }
  // The wait ended without error but found no resource.
  if (!*waited) return core::fail("app not found on server — it may have been deleted");
  const resources::Resource& last = **waited;
  return Followed{last, judgeRollout(last, port)};
}

}  // namespace vt::deploy
