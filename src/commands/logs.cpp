#include "commands/handlers.h"

namespace vt::commands {

// Not built yet: each handler refuses to run rather than pretend.
Result<void> runLogs(cli::Command&, const Args&) { return fail("'vt logs' is not available in this build"); }

}  // namespace vt::commands
