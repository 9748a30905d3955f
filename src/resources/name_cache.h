// The names shell completion offers: the app and project names of the
// last resource snapshot a command saw, kept in a small file of the
// configuration directory. Completion reads only this file: it never
// connects anywhere and works offline with whatever was cached.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/uuid.h"
#include "resources/cache.h"

namespace vt::resources {

// <configuration directory>/vantora/cli/completion-names.json
inline constexpr std::string_view kNameCacheDir = "vantora/cli";
inline constexpr std::string_view kNameCacheFile = "completion-names.json";
// What a reader takes of the file at most; a larger one reads as empty.
inline constexpr std::size_t kNameCacheLimit = 1024 * 1024;
// The most names of each kind the file keeps.
inline constexpr std::size_t kNameCacheCount = 5000;

struct CachedNames {
  std::vector<std::string> apps;      // in cache order, each once
  std::vector<std::string> projects;  // in cache order, each once
  friend bool operator==(const CachedNames&, const CachedNames&) = default;
};

// The names in `cache`, leaving out the resource `except` (one just deleted
// that the snapshot may still hold).
[[nodiscard]] CachedNames namesOf(const ResourceCache& cache, std::optional<core::Uuid> except = std::nullopt);

// Adds a name at the end unless it is there (an app just submitted that no
// snapshot shows yet).
void addName(std::vector<std::string>& names, const std::string& name);

// {"apps": [...], "projects": [...]}, at most kNameCacheCount of each.
[[nodiscard]] std::string encodeNameCache(const CachedNames& names);
// What a file holds; anything that is not such a document, or a member that
// is not a list of texts, reads as no names.
[[nodiscard]] CachedNames decodeNameCache(std::string_view text);

// The file under a configuration directory.
[[nodiscard]] std::filesystem::path nameCacheFile(const std::filesystem::path& userConfigDir);

// The names in the file at `path`: none when it is missing, not a regular
// file (a FIFO is never waited on, a link never followed), over
// kNameCacheLimit or not a name document.
[[nodiscard]] CachedNames readNameCache(const std::filesystem::path& path);

// Replaces the file at `path` atomically (mode 0600) with `names`, unless it
// holds them already.
[[nodiscard]] core::Result<void> writeNameCache(const std::filesystem::path& path, const CachedNames& names);

// writeNameCache into the user's configuration directory. A cache: a
// failure is logged at debug level and otherwise ignored.
void rememberNames(const CachedNames& names);

}  // namespace vt::resources
