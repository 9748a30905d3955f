// Friendly names to UUIDs, shared by info, delete and logs.
#pragma once

#include <string_view>

#include "core/error.h"
#include "core/uuid.h"
#include "resources/cache.h"

namespace vt::resources {

// The one cached app whose name equals `name` ignoring letter case.
[[nodiscard]] core::Result<core::Uuid> resolveAppByName(const ResourceCache& cache, std::string_view name);
// The same over projects.
[[nodiscard]] core::Result<core::Uuid> resolveProjectByName(const ResourceCache& cache, std::string_view name);

}  // namespace vt::resources
