// The resource manager: mirrors the signed-in user's resources through one
// GraphQL subscription and changes them with mutations.
//
// Every result set the server pushes replaces the whole cache; writers send
// a mutation and learn the outcome from a later result set. The manager
// keeps its subscription alive: after a dropped connection it dials again
// with a bounded back-off and starts the subscription afresh, and after a
// server "error" for it, it starts it again under a new id. A server that
// refuses connection_init is not dialled again; the refusal is kept as the
// manager's fatal error so a waiting command can report it.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/channel.h"
#include "core/context.h"
#include "core/error.h"
#include "core/log.h"
#include "graphql/client.h"
#include "json/value.h"
#include "resources/cache.h"
#include "resources/constraints.h"
#include "resources/model.h"

namespace vt::resources {

// The sentinel in the chain of a refused connection.
[[nodiscard]] const core::Error& ErrConnectionRefused();

class ResourceManager : public ResourceCache {
 public:
  // Connects and subscribes; does not wait for the first result set.
  [[nodiscard]] static core::Result<std::unique_ptr<ResourceManager>> New(
      std::string endpoint, graphql::Headers headers, core::log::Logger logger, core::Uuid userID,
      const std::vector<graphql::Option>& options = {});
  ~ResourceManager();
  ResourceManager(const ResourceManager&) = delete;
  ResourceManager& operator=(const ResourceManager&) = delete;

  // Ends the manager: the consumer stops and the subscription is stopped.
  void Close();
  // Raised (one pending signal at most) after each applied result set, and
  // once more when the manager fails for good.
  [[nodiscard]] core::Channel<bool>& Updates() { return updateCh_; }
  // The error that ended the manager's subscription for good, if any.
  [[nodiscard]] std::optional<core::Error> Fatal() const;
  [[nodiscard]] const core::Uuid& UserID() const { return userID_; }

  // Writers: at most one mutation each, bound to `ctx`.
  [[nodiscard]] core::Result<core::Uuid> CreateResource(const core::Context& ctx, std::string_view chartName,
                                                        std::string_view chartVersion, const json::Value& values,
                                                        std::optional<core::Uuid> id = std::nullopt);
  [[nodiscard]] core::Result<void> UpdateResourceValues(const core::Context& ctx, const core::Uuid& id,
                                                        const json::Value& values);
  [[nodiscard]] core::Result<void> DeleteResource(const core::Context& ctx, const core::Uuid& id);

  [[nodiscard]] core::Result<core::Uuid> CreateTypedResource(const core::Context& ctx, const ChartInfo& chart,
                                                             const AnyValues& values,
                                                             const ResourceConstraints& constraints,
                                                             std::optional<core::Uuid> id = std::nullopt);
  [[nodiscard]] core::Result<void> UpdateTypedResource(const core::Context& ctx, const Resource& resource,
                                                       const ResourceConstraints& constraints, const AnyValues& values);
  [[nodiscard]] core::Result<void> DeleteTypedResource(const core::Context& ctx, const Resource& resource,
                                                       const ResourceConstraints& constraints);

  // The typed writers of the deploy and `config sync`: the kind's chart and
  // constraints applied.
  [[nodiscard]] core::Result<core::Uuid> CreateApp(const core::Context& ctx, const AppValues& v,
                                                   std::optional<core::Uuid> id = std::nullopt);
  [[nodiscard]] core::Result<core::Uuid> CreateProject(const core::Context& ctx, const ProjectValues& v,
                                                       std::optional<core::Uuid> id = std::nullopt);
  [[nodiscard]] core::Result<void> UpdateApp(const core::Context& ctx, const AppResource& r, const AppValues& v);

  // Blocks until the resource's rollout is over (see waitForSync).
  [[nodiscard]] core::Result<std::optional<Resource>> WaitForResourceSync(const core::Context& ctx,
                                                                          const core::Uuid& id,
                                                                          std::chrono::milliseconds limit,
                                                                          bool isNewResource);

 private:
  ResourceManager(core::log::Logger logger, core::Uuid userID, std::shared_ptr<graphql::Headers> headers);
  [[nodiscard]] core::Result<void> startSubscription();
  void handleSubscription();
  void reconnect();
  void restartAfterError(const std::string& subID);
  void setFatal(core::Error e);
  [[nodiscard]] std::shared_ptr<graphql::Queue> currentQueue();
  void spawn(std::function<void()> task);
  // Sleeps the current back-off step; false when the manager ended.
  [[nodiscard]] bool backOff(std::chrono::milliseconds& delay);

  std::unique_ptr<graphql::Client> client_;
  core::log::Logger logger_;
  core::Uuid userID_;
  std::shared_ptr<graphql::Headers> headers_;
  core::Context ctx_;
  core::Channel<bool> updateCh_{1};
  std::mutex subMu_;  // the current subscription: queue, id and context
  std::shared_ptr<graphql::Queue> subscription_;
  std::optional<core::Context> subCtx_;
  mutable std::mutex fatalMu_;
  std::optional<core::Error> fatal_;
  // Reconnection and resubscription, one at a time on one thread, however
  // many disconnects and "error" messages ask for them.
  graphql::SerialWorker restarts_;
  std::mutex tasksMu_;
  std::vector<std::thread> tasks_;
};

}  // namespace vt::resources
