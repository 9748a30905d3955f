#include "commands/handlers.h"

namespace vt::commands {

// Placeholder until the update module lands: no update check yet.
Result<void> checkForUpdate() { return {}; }

}  // namespace vt::commands
