#include "commands/handlers.h"

namespace vt::commands {

// Not built yet: each handler refuses to run rather than pretend.
Result<void> runList(cli::Command&, const Args&) { return fail("'vt list' is not available in this build"); }
Result<void> runInfo(cli::Command&, const Args&) { return fail("'vt info' is not available in this build"); }
Result<void> runDelete(cli::Command&, const Args&) { return fail("'vt delete' is not available in this build"); }

}  // namespace vt::commands
