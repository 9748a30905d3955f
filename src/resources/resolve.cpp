/*
 * Maps a name typed by the user to one UUID by scanning the cache for records of one kind whose
 * name matches ignoring case. Exactly one match succeeds; no match or several matches become
 * errors that tell the user what to do next.
 */
#include "resources/resolve.h"

#include <vector>

#include "core/utf8.h"

namespace vt::resources {

namespace {

// One record at a time: a name looked up among thousands of records holds
// no list of them.
template <typename T>
std::vector<core::Uuid> idsNamed(const ResourceCache& cache, std::string_view name) {
  std::vector<core::Uuid> ids;
  cache.ForEachOf<T>([&](const T& item) {
    if (core::equalFold(item.Values.Name, name)) ids.push_back(item.Base.ID);
  });
  return ids;
}

}  // namespace

core::Result<core::Uuid> resolveAppByName(const ResourceCache& cache, std::string_view name) {
  auto ids = idsNamed<AppResource>(cache, name);
  if (ids.size() == 1) return ids.front();
  if (ids.empty()) return core::fail(core::errorf("app '{}' not found — deploy it first with 'vt deploy'", name));
  std::string joined;
  // The IDs are joined in cache order, so two matches give "<id1>, <id2>" for the user to pick
  // from.
  for (const auto& id : ids) joined += (joined.empty() ? "" : ", ") + id.toString();
  return core::fail(core::errorf(
      "multiple apps named '{}' ({} found) — delete a specific one with 'vt delete app --id <id>'. IDs: {}", name,
      ids.size(), joined));
}

core::Result<core::Uuid> resolveProjectByName(const ResourceCache& cache, std::string_view name) {
  auto ids = idsNamed<ProjectResource>(cache, name);
  if (ids.size() == 1) return ids.front();
  if (ids.empty())
    return core::fail(core::errorf("project '{}' not found — create it with 'vt deploy' or check the name", name));
  // Unlike apps, several matching projects give no IDs.
  return core::fail(core::errorf("multiple projects named '{}' — this shouldn't happen, please contact support", name));
}

}  // namespace vt::resources
