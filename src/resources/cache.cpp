#include "resources/cache.h"

#include <mutex>

namespace vt::resources {

ResourceCache::ResourceCache() : list_(std::make_shared<const std::vector<Resource>>()) {}

std::shared_ptr<const std::vector<Resource>> ResourceCache::snapshot() const {
  std::shared_lock<std::shared_mutex> lock(mu_);
  return list_;
}

std::vector<Resource> ResourceCache::Resources() const { return *snapshot(); }

Result<Resource> ResourceCache::ResourceByID(const Uuid& id) const {
  auto list = snapshot();
  for (const auto& r : *list) {
    if (r.GetID() == id) return r;
  }
  return fail(errorf("resource not found: {}", id.toString()));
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

bool processSubscriptionData(ResourceCache& cache, const json::Value& payload, const log::Logger& logger) {
  auto it = payload.is_object() ? payload.find("data") : payload.end();
  const json::Value* data = (payload.is_object() && it != payload.end()) ? &*it : nullptr;
  if (data == nullptr || !data->is_object()) {
    logger.error("Invalid data format from subscription");
    return false;
  }
  auto rows = data->find("vantora_cloud_resources");
  if (rows == data->end() || !rows->is_array()) {
    logger.error("Invalid resources format from subscription");
    return false;
  }
  std::vector<Resource> kept;
  kept.reserve(rows->size());
  for (const auto& row : *rows) {
    ParsedResource parsed = parseResource(json::encode(row));
    if (parsed.error) logger.warn("Skipping unparseable resource", {{"error", parsed.error->text()}});
    if (parsed.resource) kept.push_back(std::move(*parsed.resource));
  }
  cache.replace(std::move(kept));
  return true;
}

}  // namespace vt::resources
