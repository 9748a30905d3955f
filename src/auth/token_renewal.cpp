// A token refresh as one read-modify-write of the credential file, safe
// against other vt processes doing the same at the same moment (two CI jobs,
// a `vt logs -f` beside a `vt deploy`). The service retires every refresh
// token it honours, so two processes that both refresh from the token they
// read at start leave one of them logged out, and the one that stores last
// may put the retired token back over the live one. Under the file's lock
// each refresh starts from the record as the last one stored it.
#include "auth/client.h"

namespace vt::auth {

std::expected<Renewed, RenewFailure> TokenManager::renew(const core::Context& ctx, Renew when) const {
  using Step = RenewFailure::Step;
  auto failed = [](Step step, core::Error e) { return std::unexpected(RenewFailure{step, std::move(e)}); };
  // Room for the successor first: a home that cannot take it (read-only,
  // full, a file-size limit) must not cost the refresh token.
  auto reserved = config_.ReserveSave();
  if (!reserved) return failed(Step::store, logError(logger_, "failed to save token", reserved.error()));
  auto held = config_.Lock();
  if (!held) return failed(Step::store, logError(logger_, "failed to save token", held.error()));
  auto stored = getStoredToken();
  if (!stored) return failed(Step::read, stored.error());
  if (when == Renew::whenExpired && !isTokenExpired(*stored)) {
    logger_.debug("token renewed by another process, using it");
    return Renewed{*stored, std::nullopt};
  }
  auto answer = refreshToken(ctx, stored->RefreshToken);
  if (!answer) return failed(Step::refresh, answer.error());
  TokenConfig next;
  next.Token = tokenFromSession(*answer);
  if (auto saved = config_.Save(next, *reserved); !saved)
    return failed(Step::store, logError(logger_, "failed to save token", saved.error()));
  logger_.debug("stored token successfully", {{"user_id", next.Token.UserID}});
  return Renewed{next.Token, std::move(*answer)};
}

}  // namespace vt::auth
