/*
 * Forwards credential unlocking, locking and auth setup to the auth module under command names.
 */
#include "auth/auth.h"
#include "auth/protect.h"
#include "commands/handlers.h"

namespace vt::commands {

void unlockCredentials() { auth::UnlockConfig(); }
void lockCredentials() { auth::LockConfig(); }
Result<void> initializeAuth() { return auth::InitializeAuth(); }

}  // namespace vt::commands
