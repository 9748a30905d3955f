// The one way commands obtain a connected resource manager: user id and a
// fresh token, the subscription, and the first result set applied.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "auth/auth.h"
#include "core/context.h"
#include "core/error.h"
#include "resources/manager.h"

namespace vt::resources {

using UserAndTokenSource = std::function<core::Result<auth::UserAndToken>(const core::Context&)>;

struct ManagerSession {
  std::unique_ptr<ResourceManager> manager;
  core::Uuid userID;
};

inline constexpr std::chrono::seconds kFirstSnapshotLimit{5};

// Connects a manager for the signed-in user and waits up to `firstSnapshot`
// for its first result set. Errors: the source's own, "invalid user ID: %w",
// "failed to connect to Vantora: %w", "timeout waiting for resource sync —
// check your connection", or the server's refusal of the connection.
[[nodiscard]] core::Result<ManagerSession> GetResourceManager(
    const core::Context& ctx, const UserAndTokenSource& source,
    std::chrono::milliseconds firstSnapshot = kFirstSnapshotLimit);

// The same for the signed-in user (auth::GetUserAndToken).
[[nodiscard]] core::Result<ManagerSession> GetResourceManager(const core::Context& ctx);

}  // namespace vt::resources
