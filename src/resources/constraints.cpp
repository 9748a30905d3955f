/*
 * Implements the default resource rules and two kind-specific overrides. By default an update is
 * refused while the status is "syncing", and creation and deletion pass. Apps also require
 * AppValues at creation. Projects cannot be deleted while the cache still holds apps that belong
 * to them.
 */
#include "resources/constraints.h"

namespace vt::resources {

core::Result<void> ResourceConstraints::CanUpdate(const Resource& resource) const {
  if (resource.GetStatus() == "syncing") return core::fail("cannot update resource while it's syncing");
  return {};
}

core::Result<void> ResourceConstraints::ValidateCreation(const ResourceCache&, const AnyValues&) const { return {}; }

core::Result<void> ResourceConstraints::ValidateDeletion(const ResourceCache&, const Resource&) const { return {}; }

core::Result<void> AppConstraints::ValidateCreation(const ResourceCache&, const AnyValues& values) const {
  if (!std::holds_alternative<AppValues>(values)) return core::fail("invalid values type for app");
  return {};
}

core::Result<void> ProjectConstraints::ValidateDeletion(const ResourceCache& cache, const Resource& resource) const {
  // The count comes from the local cache, so it reflects the last applied subscription result, not
  // the server at this moment.
  const auto count = cache.Apps({ByProject(resource.GetID())}).size();
  if (count == 0) return {};
  const auto* project = resource.as<ProjectResource>();
  // If the resource is not a ProjectResource, the message names an empty project.
  return core::fail(core::errorf(
      "cannot delete project '{}': it still has {} associated apps — delete the apps first (vt delete app <name>, "
      "or vt delete app --id <id>)",
      project != nullptr ? project->Values.Name : std::string(), count));
}

}  // namespace vt::resources
