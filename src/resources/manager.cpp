/*
 * Connects to the platform's GraphQL endpoint, mirrors the user's non-deleted resources into this
 * object's cache through a subscription, and sends create, update and delete mutations. New
 * connects and subscribes, and the first subscription spawns one consumer thread that applies each
 * payload and signals updateCh_. Reconnects and server-ended subscriptions are retried with
 * back-off on the restarts_ executor, and each retry replaces the queue the consumer reads. A
 * refused connection is recorded once as the fatal error. The destructor cancels the context,
 * stops the executor, joins the spawned threads, and only then releases the client.
 */
#include "resources/manager.h"

#include <algorithm>

#include "json/value.h"
#include "resources/wait.h"

namespace vt::resources {

namespace {

// The GraphQL documents, sent unchanged.

std::string_view SubscriptionDocument() {
  // Only rows whose deleted flag is false are selected, so a resource removed by DeleteDocument
  // drops out of the next result set.
  return "\n\t\tsubscription GetResources($userId: uuid) {\n\t\t\tvantora_cloud_resources(\n\t\t\t\twhere: { "
         "\n\t\t\t\t\tuser_id: { _eq: $userId },\n\t\t\t\t\tdeleted: { _eq: false }\n\t\t\t\t}\n\t\t\t) "
         "{\n\t\t\t\tid\n\t\t\t\tuser_id\n\t\t\t\tchart_name\n\t\t\t\tchart_version\n\t\t\t\tvalues\n\t\t\t\tstatus"
         "\n\t\t\t\tmessage\n\t\t\t\tcreated_at\n\t\t\t\tupdated_at\n\t\t\t\tdeleted\n\t\t\t}\n\t\t}\n\t";
}

std::string_view CreateDocument() {
  // The insert returns only the new row's id, which CreateResource reads back.
  return "\n\t\tmutation CreateResource($object: vantora_cloud_resources_insert_input!) "
         "{\n\t\t\tinsert_vantora_cloud_resources_one(object: $object) {\n\t\t\t\tid\n\t\t\t}\n\t\t}\n\t";
}

std::string_view UpdateValuesDocument() {
  // Only the values column is replaced, for the row with this primary key.
  return "\n\t\tmutation UpdateResourceValues($id: uuid!, $values: json!) "
         "{\n\t\t\tupdate_vantora_cloud_resources_by_pk(\n\t\t\t\tpk_columns: { id: $id },\n\t\t\t\t_set: { values: "
         "$values }\n\t\t\t) {\n\t\t\t\tid\n\t\t\t}\n\t\t}\n\t";
}

std::string_view DeleteDocument() {
  // Deletion is soft: it sets the deleted flag, and the row leaves the cache once the subscription
  // excludes it.
  return "\n\t\tmutation DeleteResource($id: uuid!) {\n\t\t\tupdate_vantora_cloud_resources_by_pk(\n\t\t\t\tpk_columns: "
         "{ id: $id },\n\t\t\t\t_set: { deleted: true }\n\t\t\t) {\n\t\t\t\tid\n\t\t\t}\n\t\t}\n\t";
}

}  // namespace

const core::Error& ErrConnectionRefused() {
  // A single function-local instance, attached by withCause as the cause of refusal errors so they
  // can be matched against it.
  static const core::Error e = core::Error::sentinel("connection refused by the platform");
  return e;
}

ResourceManager::ResourceManager(core::log::Logger logger, core::Uuid userID, std::shared_ptr<graphql::Headers> headers)
    : logger_(logger.with("component", "resource-manager")), userID_(userID), headers_(std::move(headers)) {}

core::Result<std::unique_ptr<ResourceManager>> ResourceManager::New(std::string endpoint, graphql::Headers headers,
                                                                    core::log::Logger logger, core::Uuid userID,
                                                                    const std::vector<graphql::Option>& options) {
  // One Headers object is shared by the manager and the client.
  auto shared = std::make_shared<graphql::Headers>(std::move(headers));
  std::unique_ptr<ResourceManager> m(new ResourceManager(logger, userID, shared));
  // The handlers keep a raw pointer to the manager. The reconnect handler only posts work, so
  // reconnect runs on the restarts_ executor and not on the thread that raised the event.
  ResourceManager* self = m.get();
  std::vector<graphql::Option> all = {
      graphql::WithReconnectHandler([self] { (void)self->restarts_.post("reconnect", [self] { self->reconnect(); }); }),
      graphql::WithSubscriptionErrorHandler(
          [self](const std::string& id, const json::Value&) { self->restartAfterError(id); }),
  };
  // Caller options come after the two built-in handlers.
  all.insert(all.end(), options.begin(), options.end());
  m->client_ = graphql::Client::NewClient(std::move(endpoint), shared, std::chrono::seconds(10), logger, all);
  if (auto started = m->startSubscription(); !started) {
    // Cancelling here ends any subscription context already created before the returned error
    // drops the manager.
    m->ctx_.cancel();
    return core::fail(core::Error::wrap("failed to start subscription", started.error()));
  }
  return m;
}

ResourceManager::~ResourceManager() {
  // Cancelling first lets the consumer's receive return and makes later spawn calls do nothing;
  // stopping restarts_ prevents new reconnect or resubscribe runs before the joins.
  Close();
  restarts_.stop();
  std::vector<std::thread> tasks;
  {
    std::lock_guard<std::mutex> lock(tasksMu_);
    // The list is swapped out under the lock and joined outside it, so a task blocked in spawn
    // cannot deadlock the join.
    tasks.swap(tasks_);
  }
  for (auto& t : tasks) {
    if (t.joinable()) t.join();
  }
  // The client's tasks only hand work to the manager, which is over now.
  client_.reset();
}

void ResourceManager::Close() { ctx_.cancel(); }

void ResourceManager::spawn(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(tasksMu_);
  // done() is checked under tasksMu_, so once Close has run, no thread can be added after the
  // destructor has taken the list.
  if (ctx_.done()) return;
  tasks_.emplace_back(std::move(task));
}

std::optional<core::Error> ResourceManager::Fatal() const {
  std::lock_guard<std::mutex> lock(fatalMu_);
  return fatal_;
}

void ResourceManager::setFatal(core::Error e) {
  {
    std::lock_guard<std::mutex> lock(fatalMu_);
    // Only the first fatal error is kept; later calls change nothing and send no signal.
    if (fatal_) return;
    fatal_ = std::move(e);
  }
  (void)updateCh_.trySend(true);
}

std::shared_ptr<graphql::Queue> ResourceManager::currentQueue() {
  std::lock_guard<std::mutex> lock(subMu_);
  return subscription_;
}

core::Result<void> ResourceManager::startSubscription() {
  json::Value vars = json::Value::object();
  vars["userId"] = userID_.toString();
  // Every start, including each retry, connects before subscribing.
  if (auto c = client_->Connect(); !c)
    return core::fail(core::Error::wrap("failed to connect to GraphQL server", c.error()));
  // Each subscription gets its own child context, so cancelling it ends that subscription alone
  // while ctx_ stays live.
  core::Context subCtx = ctx_.child();
  auto queue = client_->Subscribe(subCtx, SubscriptionDocument(), vars);
  if (!queue) return core::fail(core::Error::wrap("failed to subscribe", queue.error()));
  std::optional<core::Context> old;
  bool first = false;
  {
    std::lock_guard<std::mutex> lock(subMu_);
    // Only the very first successful start spawns the consumer; later starts only swap the queue
    // it reads.
    first = subscription_ == nullptr;
    subscription_ = *queue;
    old = std::exchange(subCtx_, subCtx);
  }
  // The consumer moves to the new queue when the old one closes.
  if (old) old->cancel();
  if (first) spawn([this] { handleSubscription(); });
  return {};
}

void ResourceManager::handleSubscription() {
  auto queue = currentQueue();
  for (;;) {
    auto payload = queue->receive(&ctx_);
    if (ctx_.done()) {
      logger_.info("Subscription handler stopped");
      return;
    }
    if (!payload) {
      // An empty result from a queue that is still open is retried.
      if (!queue->closed()) continue;
      auto next = currentQueue();
      // A closed queue that has been replaced is followed by switching to the current one, without
      // losing the loop.
      if (next != queue) {
        queue = std::move(next);
        continue;
      }
      // Reached when the closed queue is still the current one: the consumer thread ends.
      logger_.debug("Subscription channel closed");
      return;
    }
    // Waiters are signalled only when a payload was applied, not when it was rejected.
    if (processSubscriptionPayload(*this, *payload, logger_)) (void)updateCh_.trySend(true);
  }
}

bool ResourceManager::backOff(std::chrono::milliseconds& delay) {
  // Returns false as soon as ctx_ is cancelled during the wait. Delays go 500, 1000, 2000, 4000,
  // then stay at 8000 ms.
  if (!ctx_.waitFor(delay)) return false;
  delay = std::min<std::chrono::milliseconds>(delay * 2, std::chrono::seconds(8));
  return true;
}

void ResourceManager::reconnect() {
  std::chrono::milliseconds delay(500);
  for (int attempt = 1; !ctx_.done(); ++attempt) {
    // A refusal is checked before every attempt, so the loop never dials again after the server
    // has refused.
    if (auto refused = client_->ConnectionRefusal()) {
      logger_.debug("Connection refused by the server, not dialling again", {{"error", *refused}});
      setFatal(core::Error::withCause(*refused, ErrConnectionRefused()));
      break;
    }
    logger_.debug("Reconnecting",
                  {{"attempt", std::to_string(attempt)}, {"delay", std::to_string(delay.count()) + "ms"}});
    if (!backOff(delay)) break;
    // Calls Connect and Subscribe again; on success the consumer moves to the new queue.
    auto started = startSubscription();
    if (started) {
      logger_.debug("Reconnected and resubscribed");
      break;
    }
    logger_.debug("Reconnect failed", {{"error", started.error().text()}});
  }
  // A refusal that raced the end of the loop must still be noted.
  if (!client_->IsConnected()) {
    if (auto refused = client_->ConnectionRefusal()) setFatal(core::Error::withCause(*refused, ErrConnectionRefused()));
  }
}

void ResourceManager::restartAfterError(const std::string& subID) {
  logger_.debug("Subscription ended by the server, starting it again", {{"subID", subID}});
  (void)restarts_.post("resubscribe", [this] {
    std::chrono::milliseconds delay(500);
    while (backOff(delay)) {
      auto started = startSubscription();
      if (started) break;
      logger_.debug("Resubscribe failed", {{"error", started.error().text()}});
    }
  });
}

// ---- writers ----------------------------------------------------------------

core::Result<core::Uuid> ResourceManager::CreateResource(const core::Context& ctx, std::string_view chartName,
                                                         std::string_view chartVersion, const json::Value& values,
                                                         std::optional<core::Uuid> id) {
  // The existence check uses the cache, so an id the subscription has not delivered yet leads to
  // an insert.
  if (id && !id->isNil() && ResourceByID(*id)) {
    logger_.info("Resource with ID already exists, updating instead", {{"id", id->toString()}});
    if (auto u = UpdateResourceValues(ctx, *id, values); !u) {
      return core::fail(core::Error::wrap("failed to update existing resource", u.error()));
    }
    return *id;
  }
  json::Value object = json::Value::object();
  object["user_id"] = userID_.toString();
  object["chart_name"] = std::string(chartName);
  object["chart_version"] = std::string(chartVersion);
  object["values"] = values;
  // A nil or absent id is left out of the object.
  if (id && !id->isNil()) object["id"] = id->toString();
  json::Value vars = json::Value::object();
  vars["object"] = std::move(object);
  auto data = client_->Mutate(ctx, CreateDocument(), vars);
  if (!data) return core::fail(core::Error::wrap("failed to create resource", data.error()));
  // The expected shape is {"insert_vantora_cloud_resources_one": {"id": "<uuid>"}}; anything else
  // is an error.
  auto inserted = data->is_object() ? data->find("insert_vantora_cloud_resources_one") : data->end();
  if (!data->is_object() || inserted == data->end() || !inserted->is_object())
    return core::fail("invalid result format");
  auto newID = inserted->find("id");
  if (newID == inserted->end() || !newID->is_string()) return core::fail("invalid ID format");
  // Parsing the returned string can itself fail, and that error is returned as is.
  return core::Uuid::parse(newID->get<std::string>());
}

core::Result<void> ResourceManager::UpdateResourceValues(const core::Context& ctx, const core::Uuid& id,
                                                         const json::Value& values) {
  // The resource must already be in the cache, and one whose cached status is "syncing" is refused
  // even when called directly.
  auto found = ResourceByID(id);
  if (!found) return core::fail(core::Error::wrap("resource not found", found.error()));
  if (found->GetStatus() == "syncing") return core::fail("cannot update resource while it's syncing");
  json::Value vars = json::Value::object();
  vars["id"] = id.toString();
  vars["values"] = values;
  if (auto r = client_->Mutate(ctx, UpdateValuesDocument(), vars); !r) {
    return core::fail(core::Error::wrap("failed to update resource values", r.error()));
  }
  return {};
}

// No cache lookup: the mutation is sent for any id.
core::Result<void> ResourceManager::DeleteResource(const core::Context& ctx, const core::Uuid& id) {
  json::Value vars = json::Value::object();
  vars["id"] = id.toString();
  if (auto r = client_->Mutate(ctx, DeleteDocument(), vars); !r) {
    return core::fail(core::Error::wrap("failed to delete resource", r.error()));
  }
  return {};
}

core::Result<core::Uuid> ResourceManager::CreateTypedResource(const core::Context& ctx, const ChartInfo& chart,
                                                              const AnyValues& values,
                                                              const ResourceConstraints& constraints,
                                                              std::optional<core::Uuid> id) {
  // The manager itself is passed as the ResourceCache the rules read.
  VT_TRY(constraints.ValidateCreation(*this, values));
  // chart.Type is sent as the chart name.
  return CreateResource(ctx, chart.Type, chart.Version, toJSON(values), id);
}

core::Result<void> ResourceManager::UpdateTypedResource(const core::Context& ctx, const Resource& resource,
                                                        const ResourceConstraints& constraints,
                                                        const AnyValues& values) {
  VT_TRY(constraints.CanUpdate(resource));
  return UpdateResourceValues(ctx, resource.GetID(), toJSON(values));
}

core::Result<void> ResourceManager::DeleteTypedResource(const core::Context& ctx, const Resource& resource,
                                                        const ResourceConstraints& constraints) {
  VT_TRY(constraints.ValidateDeletion(*this, resource));
  return DeleteResource(ctx, resource.GetID());
}

core::Result<core::Uuid> ResourceManager::CreateApp(const core::Context& ctx, const AppValues& v,
                                                    std::optional<core::Uuid> id) {
  return CreateTypedResource(ctx, chartFor("app"), v, AppConstraints{}, id);
}
core::Result<core::Uuid> ResourceManager::CreateProject(const core::Context& ctx, const ProjectValues& v,
                                                        std::optional<core::Uuid> id) {
  return CreateTypedResource(ctx, chartFor("project"), v, ProjectConstraints{}, id);
}
core::Result<void> ResourceManager::UpdateApp(const core::Context& ctx, const AppResource& r, const AppValues& v) {
  // The app is wrapped as a generic Resource, so CanUpdate reads its status.
  return UpdateTypedResource(ctx, Resource(r), AppConstraints{}, v);
}

core::Result<std::optional<Resource>> ResourceManager::WaitForResourceSync(const core::Context& ctx,
                                                                           const core::Uuid& id,
                                                                           std::chrono::milliseconds limit,
                                                                           bool isNewResource) {
  // Fatal is passed as a callable, so its value is read each time the callable is invoked.
  return waitForSync(*this, ctx, id, limit, isNewResource, realClock(), logger_, [this] { return Fatal(); });
}

}  // namespace vt::resources
