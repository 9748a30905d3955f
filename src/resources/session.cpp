#include "resources/session.h"

#include "core/settings.h"

namespace vt::resources {

Result<ManagerSession> GetResourceManager(const Context& ctx, const UserAndTokenSource& source,
                                          std::chrono::milliseconds firstSnapshot) {
  VT_TRY_ASSIGN(auth::UserAndToken creds, source(ctx));
  auto userID = Uuid::parse(creds.userId);
  if (!userID) return fail(Error::wrap("invalid user ID", userID.error()));
  graphql::Headers headers = {
      {"x-hasura-user-id", creds.userId},
      {"Authorization", "Bearer " + creds.accessToken},
  };
  auto manager = ResourceManager::New(serviceSettings().graphqlUrl, std::move(headers), log::logger(), *userID);
  if (!manager) return fail(Error::wrap("failed to connect to Vantora", manager.error()));
  auto signal = (*manager)->Updates().receive(&ctx, firstSnapshot);
  // A refused connection raises the signal too: report the server's words.
  if (auto fatal = (*manager)->Fatal()) {
    (*manager)->Close();
    return fail(Error::wrap("failed to connect to Vantora", *fatal));
  }
  if (!signal) {
    (*manager)->Close();
    return fail("timeout waiting for resource sync — check your connection");
  }
  return ManagerSession{std::move(*manager), *userID};
}

Result<ManagerSession> GetResourceManager(const Context& ctx) { return GetResourceManager(ctx, auth::GetUserAndToken); }

}  // namespace vt::resources
