// The pure parts of submitting an app: which platform statuses count as
// failed, the advice attached to a failed deploy, the order in which
// same-named apps are considered, the app values sent, and the wait for the
// rollout with its one timeout text.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appconfig/local_config.h"
#include "core/error.h"
#include "json/value.h"
#include "resources/model.h"

namespace vt::deploy {

inline constexpr std::chrono::minutes kDeployWaitLimit{15};

// "error", "failed", "backoff", "crashloopbackoff", "imagepullbackoff"
// after trimming and lower-casing.
[[nodiscard]] bool isFailedStatus(std::string_view status);

// The deploy failure with its advice: resource-limit advice when the
// message mentions a limit, quota or "exceeded" (any case), else the
// port/Dockerfile checklist naming `port`.
[[nodiscard]] core::Error deploymentError(std::string_view message, long long port);

// Newest first by the `updated_at` text.
void sortAppsMostRecentFirst(std::vector<resources::AppResource>& apps);

// "<registry host>/<user id>/<app id>:latest"
[[nodiscard]] std::string imageReference(const std::string& registryHost, const core::Uuid& userId,
                                         const core::Uuid& appId);

struct SubmittedSource {
  std::string uploadAddress;
  std::string digest;
  std::string image;
};

// The values sent for an app: name, project, artifact source, image, one
// exposed port, public access, tier; `env` only when given.
[[nodiscard]] resources::AppValues appValues(const std::string& name, const core::Uuid& projectId,
                                             const SubmittedSource& src, long long port, bool publicEnabled,
                                             const std::string& domain, const std::string& tier,
                                             const std::optional<std::map<std::string, std::string>>& env);

// The JSON summary of a finished deploy (keys sorted).
[[nodiscard]] json::Value deploySummary(const std::string& app, const std::string& project, const std::string& url,
                                        const core::Uuid& appId, const std::string& type);

// The text of a wait that did not end in a final state; `logsHint` is what
// the user is pointed at ("'vt logs'" for the deploy, "the logs" for the
// wizard).
[[nodiscard]] core::Error waitTimeoutError(std::string_view logsHint);

// The outcome of the rollout wait as the deploy reports it: a connection the
// platform refused gives "❌  deployment failed: <its reason>"; any other
// failure of the wait (or no resource) becomes waitTimeoutError(logsHint).
[[nodiscard]] core::Result<resources::Resource> rolloutResult(core::Result<std::optional<resources::Resource>> waited,
                                                              std::string_view logsHint);

// Judges the finished rollout: success for exactly "synced", otherwise the
// resource's message (or "unknown error") through deploymentError.
[[nodiscard]] core::Result<void> judgeRollout(const resources::Resource& app, long long port);

}  // namespace vt::deploy
