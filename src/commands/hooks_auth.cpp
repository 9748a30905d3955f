#include "commands/handlers.h"

namespace vt::commands {

// Placeholders until the auth module lands: no credential file handling yet.
void unlockCredentials() {}
void lockCredentials() {}
Result<void> initializeAuth() { return {}; }

}  // namespace vt::commands
