// The per-kind rules checked before a resource is created, updated or
// deleted.
#pragma once

#include "core/error.h"
#include "resources/cache.h"
#include "resources/model.h"

namespace vt::resources {

class ResourceConstraints {
 public:
  virtual ~ResourceConstraints() = default;
  // Refuses a resource whose rollout is running ("syncing").
  [[nodiscard]] virtual core::Result<void> CanUpdate(const Resource& resource) const;
  [[nodiscard]] virtual core::Result<void> ValidateCreation(const ResourceCache& cache, const AnyValues& values) const;
  [[nodiscard]] virtual core::Result<void> ValidateDeletion(const ResourceCache& cache, const Resource& resource) const;
};

// Creation needs AppValues.
class AppConstraints final : public ResourceConstraints {
 public:
  [[nodiscard]] core::Result<void> ValidateCreation(const ResourceCache& cache, const AnyValues& values) const override;
};

// Deletion is refused while apps still belong to the project.
class ProjectConstraints final : public ResourceConstraints {
 public:
  [[nodiscard]] core::Result<void> ValidateDeletion(const ResourceCache& cache,
                                                    const Resource& resource) const override;
};

class IntegrationConstraints final : public ResourceConstraints {};

}  // namespace vt::resources
