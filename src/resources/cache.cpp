/*
 * Keeps the user's resources as one immutable StoredRows behind a shared pointer, and turns
 * subscription payloads into replacements for it. A payload passes through decodeSnapshot or
 * decodeSnapshotText into a Snapshot of kept rows and warnings, then applySnapshot logs the
 * warnings and calls replace. Readers copy the pointer under a shared lock and then work on their
 * copy with no lock held, so a swap never changes rows a reader is already using. Writers build
 * the new rows first and hold the exclusive lock only to exchange pointers.
 */
#include "resources/cache.h"

#include <mutex>

#include "graphql/client.h"
#include "json/encode.h"
#include "resources/snapshot.h"

namespace vt::resources {

// Starting with an empty row set means snapshot() never yields a null pointer, even before the
// first payload arrives.
ResourceCache::ResourceCache() : list_(std::make_shared<const StoredRows>()) {}

std::shared_ptr<const StoredRows> ResourceCache::snapshot() const {
  std::shared_lock<std::shared_mutex> lock(mu_);
  // The copy is taken under the lock, so the caller's rows stay alive even if replace swaps them
  // out right after.
  return list_;
}

std::vector<Resource> ResourceCache::Resources() const { return snapshot()->all(); }

core::Result<Resource> ResourceCache::ResourceByID(const core::Uuid& id) const {
  if (auto found = snapshot()->byID(id)) return std::move(*found);
  return core::fail(core::errorf("resource not found: {}", id.toString()));
}

void ResourceCache::replace(std::vector<Resource> resources) { replace(StoredRows(std::move(resources))); }

void ResourceCache::replace(StoredRows rows) {
  // The new rows are allocated before locking, so readers are blocked only for the pointer
  // exchange.
  auto next = std::make_shared<const StoredRows>(std::move(rows));
  std::shared_ptr<const StoredRows> old;
  {
    std::unique_lock<std::shared_mutex> lock(mu_);
    // The rows are destroyed only when the last reader holding them lets go, which may be after
    // this function returns.
    old = std::exchange(list_, std::move(next));
  }
  // `old` is freed here, outside the lock.
}

// The parse error and the resource are checked separately, so a row can add a warning and still be
// kept, or add only a warning and be dropped; the row's text is stored rather than the parsed
// value.
void keepEncoded(Snapshot& snapshot, std::string_view row) {
  ParsedResource parsed = parseResource(row);
  if (parsed.error) snapshot.warnings.push_back(parsed.error->text());
  if (parsed.resource) snapshot.rows.addEncodedRow(row, *parsed.resource);
}

core::Result<Snapshot> decodeSnapshot(const json::Value& payload) {
  // find is used only on objects; any other payload leads to the null data pointer and the
  // "Invalid data format" error.
  auto it = payload.is_object() ? payload.find("data") : payload.end();
  const json::Value* data = (payload.is_object() && it != payload.end()) ? &*it : nullptr;
  if (data == nullptr || !data->is_object()) return core::fail("Invalid data format from subscription");
  auto rows = data->find("vantora_cloud_resources");
  if (rows == data->end() || !rows->is_array()) return core::fail("Invalid resources format from subscription");
  Snapshot snapshot;
  // Each array element is re-encoded to text before parsing, and rows keep their array order.
  for (const auto& row : *rows) keepEncoded(snapshot, json::encode(row));
  return snapshot;
}

bool applySnapshot(ResourceCache& cache, core::Result<Snapshot> snapshot, const core::log::Logger& logger) {
  // A failed decode only logs its error; the cache keeps its previous rows.
  if (!snapshot) {
    logger.error(snapshot.error().text());
    return false;
  }
  for (const auto& warning : snapshot->warnings) logger.warn("Skipping unparseable resource", {{"error", warning}});
  // The swap happens even when no row was kept, so an empty result set empties the cache.
  cache.replace(std::move(snapshot->rows));
  return true;
}

bool processSubscriptionData(ResourceCache& cache, const json::Value& payload, const core::log::Logger& logger) {
  return applySnapshot(cache, decodeSnapshot(payload), logger);
}

bool processSubscriptionPayload(ResourceCache& cache, const graphql::Payload& payload,
                                const core::log::Logger& logger) {
  // When the payload carries its text, the rows are decoded from the shared buffer; otherwise the
  // parsed value is re-encoded row by row.
  if (auto text = payload.text()) return applySnapshot(cache, decodeSnapshotText(payload.buffer(), *text), logger);
  return processSubscriptionData(cache, payload.value(), logger);
}

}  // namespace vt::resources
