/*
 * Builds a connected ResourceManager for the user the credential source returns. The user id must
 * parse as a UUID; it is sent together with the bearer token as request headers. The call then
 * blocks until the first update arrives or the time limit passes.
 */
#include "resources/session.h"

#include "core/settings.h"

namespace vt::resources {

core::Result<ManagerSession> GetResourceManager(const core::Context& ctx, const UserAndTokenSource& source,
                                                std::chrono::milliseconds firstSnapshot) {
  VT_TRY_ASSIGN(auth::UserAndToken creds, source(ctx));
  auto userID = core::Uuid::parse(creds.userId);
  // The text is checked here, before any connection, so a malformed id never reaches the server.
  if (!userID) return core::fail(core::Error::wrap("invalid user ID", userID.error()));
  graphql::Headers headers = {
      {"x-hasura-user-id", creds.userId},
      {"Authorization", "Bearer " + creds.accessToken},
  };
  auto manager = ResourceManager::New(core::serviceSettings().graphqlUrl, std::move(headers), core::log::logger(),
                                      *userID);
  if (!manager) return core::fail(core::Error::wrap("failed to connect to Vantora", manager.error()));
  auto signal = (*manager)->Updates().receive(&ctx, firstSnapshot);
  // A refused connection raises the signal too: report the server's words.
  if (auto fatal = (*manager)->Fatal()) {
    (*manager)->Close();
    return core::fail(core::Error::wrap("failed to connect to Vantora", *fatal));
  }
  if (!signal) {
    (*manager)->Close();
    return core::fail("timeout waiting for resource sync — check your connection");
  }
  return ManagerSession{std::move(*manager), *userID};
}

core::Result<ManagerSession> GetResourceManager(const core::Context& ctx) {
  // Waits the default kFirstSnapshotLimit of five seconds.
  return GetResourceManager(ctx, auth::GetUserAndToken);
}

}  // namespace vt::resources
