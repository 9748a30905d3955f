#include "resources/cache.h"

#include <mutex>

#include "graphql/client.h"
#include "json/encode.h"
#include "resources/snapshot.h"

namespace vt::resources {

ResourceCache::ResourceCache() : list_(std::make_shared<const std::vector<Resource>>()) {}

std::shared_ptr<const std::vector<Resource>> ResourceCache::snapshot() const {
  std::shared_lock<std::shared_mutex> lock(mu_);
  return list_;
}

std::vector<Resource> ResourceCache::Resources() const { return *snapshot(); }

core::Result<Resource> ResourceCache::ResourceByID(const core::Uuid& id) const {
  auto list = snapshot();
  for (const auto& r : *list) {
    if (r.GetID() == id) return r;
  }
  return core::fail(core::errorf("resource not found: {}", id.toString()));
}

void ResourceCache::replace(std::vector<Resource> resources) {
  auto next = std::make_shared<const std::vector<Resource>>(std::move(resources));
  std::shared_ptr<const std::vector<Resource>> old;
  {
    std::unique_lock<std::shared_mutex> lock(mu_);
    old = std::exchange(list_, std::move(next));
  }
  // `old` is freed here, outside the lock.
}

void keepParsed(Snapshot& snapshot, ParsedResource parsed) {
  if (parsed.error) snapshot.warnings.push_back(parsed.error->text());
  if (parsed.resource) snapshot.resources.push_back(std::move(*parsed.resource));
}

core::Result<Snapshot> decodeSnapshot(const json::Value& payload) {
  auto it = payload.is_object() ? payload.find("data") : payload.end();
  const json::Value* data = (payload.is_object() && it != payload.end()) ? &*it : nullptr;
  if (data == nullptr || !data->is_object()) return core::fail("Invalid data format from subscription");
  auto rows = data->find("vantora_cloud_resources");
  if (rows == data->end() || !rows->is_array()) return core::fail("Invalid resources format from subscription");
  Snapshot snapshot;
  snapshot.resources.reserve(rows->size());
  for (const auto& row : *rows) keepParsed(snapshot, parseResource(json::encode(row)));
  return snapshot;
}

bool applySnapshot(ResourceCache& cache, core::Result<Snapshot> snapshot, const core::log::Logger& logger) {
  if (!snapshot) {
    logger.error(snapshot.error().text());
    return false;
  }
  for (const auto& warning : snapshot->warnings) logger.warn("Skipping unparseable resource", {{"error", warning}});
  cache.replace(std::move(snapshot->resources));
  return true;
}

bool processSubscriptionData(ResourceCache& cache, const json::Value& payload, const core::log::Logger& logger) {
  return applySnapshot(cache, decodeSnapshot(payload), logger);
}

bool processSubscriptionPayload(ResourceCache& cache, const graphql::Payload& payload,
                                const core::log::Logger& logger) {
  if (auto text = payload.text()) return applySnapshot(cache, decodeSnapshotText(*text), logger);
  return processSubscriptionData(cache, payload.value(), logger);
}

}  // namespace vt::resources
