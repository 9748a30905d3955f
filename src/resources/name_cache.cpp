/*
 * Turns the app and project names held in a resource cache into a small JSON file and reads them
 * back, for shell completion. namesOf walks the cache through NameList, which keeps names in
 * first-seen order, drops repeats and stops taking names at kNameCacheCount. encodeNameCache and
 * decodeNameCache convert between those lists and the {"apps","projects"} text. readNameCache and
 * writeNameCache both read the file through cacheText. rememberNames finds the file in the user's
 * configuration directory and only logs a failure.
 */
#include "resources/name_cache.h"

#include <algorithm>
#include <unordered_set>

#include "auth/config.h"
#include "core/files.h"
#include "json/encode.h"
#include "json/parse.h"
#include "core/log.h"
#include "core/native_files.h"
#include "core/project_files.h"

namespace vt::resources {

namespace {

json::Value listOf(const std::vector<std::string>& names) {
  json::Value list = json::Value::array();
  // addName has no cap, so a list can grow past it; the cap is applied again here, and a list of
  // 5001 names encodes only its first 5000.
  for (std::size_t i = 0; i < names.size() && i < kNameCacheCount; ++i) list.push_back(names[i]);
  return list;
}

// Collects names in order, each once (thousands of apps: no scan per name).
class NameList {
 public:
  void add(const std::string& name) {
    // The size test runs first, so once the cap is reached no further name enters seen_. A repeat
    // fails the insert and keeps its first position.
    if (names_.size() < kNameCacheCount && seen_.insert(name).second) names_.push_back(name);
  }
  std::vector<std::string> take() { return std::move(names_); }

 private:
  std::vector<std::string> names_;
  std::unordered_set<std::string> seen_;
};

std::vector<std::string> namesIn(const json::Value& doc, const char* key) {
  NameList out;
  auto it = doc.find(key);
  if (it == doc.end() || !it->is_array()) return {};
  for (const auto& v : *it) {
    // One element that is not text empties the whole list instead of being skipped: ["a", 1] reads
    // as no names.
    if (!v.is_string()) return {};
    out.add(v.get<std::string>());
  }
  return out.take();
}

// The file's text as it is, when it can be read as the cache.
std::optional<std::string> cacheText(const std::filesystem::path& path) {
  // The project reader's rules serve here too: a regular file only, an open
  // that never waits, a bound on what is read.
  auto text = core::ProjectFiles(path.parent_path()).readWhole(core::native::textOfPath(path.filename()), kNameCacheLimit);
  if (!text) return std::nullopt;
  return std::move(*text);
}

}  // namespace

void addName(std::vector<std::string>& names, const std::string& name) {
  // A linear scan with no cap, unlike NameList; encoding trims any excess later.
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

CachedNames namesOf(const ResourceCache& cache, std::optional<core::Uuid> except) {
  NameList apps, projects;
  cache.ForEachOf<AppResource>([&](const AppResource& a) {
    // With no `except`, comparing an ID with an empty optional is never equal, so every record is
    // kept.
    if (a.Base.ID != except) apps.add(a.Values.Name);
  });
  cache.ForEachOf<ProjectResource>([&](const ProjectResource& p) {
    if (p.Base.ID != except) projects.add(p.Values.Name);
  });
  return CachedNames{apps.take(), projects.take()};
}

std::string encodeNameCache(const CachedNames& names) {
  json::Value doc = json::Value::object();
  doc["apps"] = listOf(names.apps);
  doc["projects"] = listOf(names.projects);
  return json::encode(doc);
}

CachedNames decodeNameCache(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc || !doc->is_object()) return {};
  return CachedNames{namesIn(*doc, "apps"), namesIn(*doc, "projects")};
}

std::filesystem::path nameCacheFile(const std::filesystem::path& userConfigDir) {
  return (userConfigDir / core::native::pathFromText(kNameCacheDir)).make_preferred() / core::native::pathFromText(kNameCacheFile);
}

CachedNames readNameCache(const std::filesystem::path& path) {
  auto text = cacheText(path);
  return text ? decodeNameCache(*text) : CachedNames{};
}

core::Result<void> writeNameCache(const std::filesystem::path& path, const CachedNames& names) {
  const std::string text = encodeNameCache(names);
  // Most runs see the names of the last one: no write, no flush.
  if (cacheText(path) == text) return {};
  return core::writeFileAtomic(path, text, 0600);
}

void rememberNames(const CachedNames& names) {
  auto path = auth::UserConfigPath(core::native::pathFromText(kNameCacheDir), kNameCacheFile);
  // A failed path lookup is turned into the same Result as a failed write, so both reach the one
  // log call below.
  auto written = path ? writeNameCache(*path, names) : core::Result<void>(core::fail(path.error()));
  if (!written) core::log::logger().debug("Name cache not written", {{"error", written.error().text()}});
}

}  // namespace vt::resources
