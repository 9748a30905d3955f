#include "resources/resolve.h"

#include <vector>

#include "core/utf8.h"

namespace vt::resources {

namespace {

// One record at a time: a name looked up among thousands of records holds
// no list of them.
template <typename T>
std::vector<Uuid> idsNamed(const ResourceCache& cache, std::string_view name) {
  std::vector<Uuid> ids;
  cache.ForEachOf<T>([&](const T& item) {
    if (equalFold(item.Values.Name, name)) ids.push_back(item.Base.ID);
  });
  return ids;
}

}  // namespace

Result<Uuid> resolveAppByName(const ResourceCache& cache, std::string_view name) {
  auto ids = idsNamed<AppResource>(cache, name);
  if (ids.size() == 1) return ids.front();
  if (ids.empty()) return fail(errorf("app '{}' not found — deploy it first with 'vt deploy'", name));
  std::string joined;
  for (const auto& id : ids) joined += (joined.empty() ? "" : ", ") + id.toString();
  return fail(
      errorf("multiple apps named '{}' ({} found) — delete a specific one with 'vt delete app --id <id>'. IDs: {}",
             name, ids.size(), joined));
}

Result<Uuid> resolveProjectByName(const ResourceCache& cache, std::string_view name) {
  auto ids = idsNamed<ProjectResource>(cache, name);
  if (ids.size() == 1) return ids.front();
  if (ids.empty()) return fail(errorf("project '{}' not found — create it with 'vt deploy' or check the name", name));
  return fail(errorf("multiple projects named '{}' — this shouldn't happen, please contact support", name));
}

}  // namespace vt::resources
