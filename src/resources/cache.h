// The mirror of the user's resources: the latest result set of the
// resource subscription, swapped in whole under a reader-writer lock so
// readers never wait for decoding, plus the readers over it. The rows are
// kept as text and decoded as they are read (resources/stored_rows.h).
#pragma once

#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/log.h"
#include "json/parse.h"
#include "resources/model.h"
#include "resources/stored_rows.h"

namespace vt::graphql {
class Payload;
}

namespace vt::resources {

class ResourceCache {
 public:
  ResourceCache();

  // A copy of the cached resources, in row order.
  [[nodiscard]] std::vector<Resource> Resources() const;
  // The first resource with this id, or "resource not found: <id>".
  [[nodiscard]] core::Result<Resource> ResourceByID(const core::Uuid& id) const;
  // ResourceByID of one kind, or "resource is not the expected type: <id>".
  template <typename T>
  [[nodiscard]] core::Result<T> ResourceByIDAs(const core::Uuid& id) const {
    VT_TRY_ASSIGN(Resource r, ResourceByID(id));
    if (const T* typed = r.as<T>()) return *typed;
    return core::fail(core::errorf("resource is not the expected type: {}", id.toString()));
  }
  [[nodiscard]] core::Result<AppResource> AppByID(const core::Uuid& id) const {
    return ResourceByIDAs<AppResource>(id);
  }
  [[nodiscard]] core::Result<ProjectResource> ProjectByID(const core::Uuid& id) const {
    return ResourceByIDAs<ProjectResource>(id);
  }
  [[nodiscard]] core::Result<IntegrationResource> IntegrationByID(const core::Uuid& id) const {
    return ResourceByIDAs<IntegrationResource>(id);
  }

  // The records of one kind, in cache order, for which every filter holds
  // (filters run under the read lock and must not touch the cache).
  template <typename T>
  [[nodiscard]] std::vector<T> FilterResources(const std::vector<std::function<bool(const T&)>>& filters = {}) const {
    std::vector<T> out;
    ForEachOf<T>([&](const T& typed) {
      for (const auto& f : filters) {
        if (!f(typed)) return;
      }
      out.push_back(typed);
    });
    return out;
  }
  // Each cached record of one kind in cache order, decoded one at a time: a
  // listing of thousands of rows holds no copy of them all.
  template <typename T, typename Visit>
  void ForEachOf(Visit&& visit) const {
    snapshot()->forEachOf<T>(visit);
  }
  [[nodiscard]] std::vector<AppResource> Apps(const std::vector<AppFilter>& filters = {}) const {
    return FilterResources<AppResource>(filters);
  }
  [[nodiscard]] std::vector<ProjectResource> Projects() const { return FilterResources<ProjectResource>(); }
  [[nodiscard]] std::vector<IntegrationResource> Integrations() const { return FilterResources<IntegrationResource>(); }

  // Replaces the whole cache (the consumer task is the only writer).
  void replace(std::vector<Resource> resources);
  void replace(StoredRows rows);

 private:
  // The current rows; holding them keeps them alive past the next swap.
  [[nodiscard]] std::shared_ptr<const StoredRows> snapshot() const;

  mutable std::shared_mutex mu_;
  std::shared_ptr<const StoredRows> list_;
};

// One result set decoded: the rows kept and, in row order, the error text
// of every row that was skipped or kept as a plain base record.
struct Snapshot {
  StoredRows rows;
  std::vector<std::string> warnings;

  [[nodiscard]] std::vector<Resource> resources() const { return rows.all(); }
};

// Every row of a subscription payload re-encoded and parsed; the error to
// log when the payload does not have the result-set shape.
[[nodiscard]] core::Result<Snapshot> decodeSnapshot(const json::Value& payload);
// The same, with the same outcome, from the text of a payload (valid
// JSON) lying in `frame`, which the result keeps: the rows of the form the
// platform sends are decoded straight from the text, any other row, or a
// payload of any other shape, through json::parse and the overload above.
[[nodiscard]] core::Result<Snapshot> decodeSnapshotText(std::shared_ptr<const std::string> frame,
                                                        std::string_view payload);
// The same from a payload of its own.
[[nodiscard]] core::Result<Snapshot> decodeSnapshotText(std::string_view payload);
// Logs the warnings and swaps the records in; false, with the error
// logged and the cache untouched, for a payload without the shape.
bool applySnapshot(ResourceCache& cache, core::Result<Snapshot> snapshot, const core::log::Logger& logger);

// Applies one subscription payload: decoded as above, then applied.
[[nodiscard]] bool processSubscriptionData(ResourceCache& cache, const json::Value& payload,
                                           const core::log::Logger& logger);
[[nodiscard]] bool processSubscriptionPayload(ResourceCache& cache, const graphql::Payload& payload,
                                              const core::log::Logger& logger);

}  // namespace vt::resources
