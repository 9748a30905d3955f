#include "commands/handlers.h"

namespace vt::commands {

// Not built yet: each handler refuses to run rather than pretend.
Result<void> runConfigShow(cli::Command&, const Args&) { return fail("'vt config' is not available in this build"); }
Result<void> runConfigSet(cli::Command&, const Args&) { return fail("'vt config set' is not available in this build"); }
Result<void> runConfigUnset(cli::Command&, const Args&) { return fail("'vt config unset' is not available in this build"); }

}  // namespace vt::commands
