#include "commands/handlers.h"
#include "update/check.h"

namespace vt::commands {

Result<void> checkForUpdate() { return update::checkAndUpdateIfNeeded(lockCredentials); }

}  // namespace vt::commands
