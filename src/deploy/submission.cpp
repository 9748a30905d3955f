/*
 * Holds the pure pieces the deploy's submission step combines: status classification, error text
 * with advice, app ordering, the image name, the app values sent, the JSON summary and the reading
 * of the rollout wait. rolloutResult turns the wait's outcome into a resource or an error.
 * judgeRollout then turns that resource's status into success or deploymentError.
 */
#include "deploy/submission.h"

#include <algorithm>

#include "core/quoted_text.h"
#include "core/utf8.h"
#include "json/value.h"
#include "resources/manager.h"

namespace vt::deploy {

bool isFailedStatus(std::string_view status) {
  const std::string s = core::toLower(core::trimSpace(status));
  return s == "error" || s == "failed" || s == "backoff" || s == "crashloopbackoff" || s == "imagepullbackoff";
}

// The check uses the lower-cased text, so "Quota Exceeded" picks the limit advice. In that branch
// `port` is not shown.
core::Error deploymentError(std::string_view message, long long port) {
  const std::string lower = core::toLower(message);
  const bool limit = lower.find("limit") != std::string::npos || lower.find("quota") != std::string::npos ||
                     lower.find("exceeded") != std::string::npos;
  if (limit) {
    return core::Error(fmt::format(
        "❌  deployment failed: {}\n\n💡 Resource limit reached:\n   - Upgrade your tier: vt config set tier t2 (or "
        "t3)\n   - Delete unused apps: vt delete app <name>",
        message));
  }
  return core::Error(fmt::format(
      "❌  deployment failed: {}\n\n💡 Check:\n   - Does your app listen on port {}?\n   - Is your Dockerfile "
      "correct?\n   - Run 'vt logs' to see what went wrong",
      message, port));
}

void sortAppsMostRecentFirst(std::vector<resources::AppResource>& apps) {
  // Compares the UpdatedAt text, greater first. stable_sort keeps apps with equal text in their
  // incoming order.
  std::stable_sort(apps.begin(), apps.end(), [](const resources::AppResource& a, const resources::AppResource& b) {
    return a.Base.UpdatedAt > b.Base.UpdatedAt;
  });
}

std::string imageReference(const std::string& registryHost, const core::Uuid& userId, const core::Uuid& appId) {
  return fmt::format("{}/{}/{}:latest", registryHost, userId.toString(), appId.toString());
}

resources::AppValues appValues(const std::string& name, const core::Uuid& projectId, const SubmittedSource& src,
                               long long port, bool publicEnabled, const std::string& domain, const std::string& tier,
                               const std::optional<std::map<std::string, std::string>>& env) {
  resources::AppValues v;
  v.Name = name;
  v.ProjectID = projectId;
  resources::SourceConfig source;
  source.Enabled = true;
  // The source always names the uploaded artifact: its upload address as URL and its digest as
  // Ref.
  source.URL = src.uploadAddress;
  source.Ref = src.digest;
  source.Type = "artifact";
  v.Source = source;
  v.Container.Image = src.image;
  v.Ports = std::vector<resources::PortConfig>{{true, port}};
  v.PublicAccess = resources::PublicAccessConfig{publicEnabled, domain, std::nullopt};
  v.ResourceTier = tier;
  v.Env = env;
  return v;
}

json::Value deploySummary(const std::string& app, const std::string& project, const std::string& url,
                          const core::Uuid& appId, const std::string& type) {
  json::Value v = json::Value::object();
  v["app"] = app;
  v["appId"] = appId.toString();
  v["project"] = project;
  // The status is fixed because the summary is only built for a finished deploy.
  v["status"] = "deployed";
  v["type"] = type;
  v["url"] = url;
  return v;
}

core::Error waitTimeoutError(std::string_view logsHint) {
  return core::Error(fmt::format(
      "❌  deployment timed out after 15 minutes\n\n💡 Your app might be stuck building. Check {} for details.",
      logsHint));
}

core::Result<resources::Resource> rolloutResult(core::Result<std::optional<resources::Resource>> waited,
                                                std::string_view logsHint) {
  // A refusal ends the wait at once; calling it a 15-minute time-out would hide the platform's reason.
  if (!waited && waited.error().is(resources::ErrConnectionRefused())) {
    return core::fail(core::Error::wrap("❌  deployment failed", waited.error()));
  }
  // The double dereference below is reached only when the wait succeeded and actually held a
  // resource.
  if (!waited || !*waited) return core::fail(waitTimeoutError(logsHint));
  return std::move(**waited);
}

core::Result<void> judgeRollout(const resources::Resource& app, long long port) {
  // Any status other than exactly "synced" fails here, including statuses that isFailedStatus
  // would not count as failed.
  if (app.GetStatus() == "synced") return {};
  const auto& msg = app.GetMessage();
  // A present message is quoted. An absent or empty one becomes "unknown error" without quotes.
  return core::fail(deploymentError(msg && !msg->empty() ? core::quotedText(*msg) : "unknown error", port));
}

}  // namespace vt::deploy
