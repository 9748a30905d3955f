#include "commands/handlers.h"

namespace vt::commands {

// Not built yet: each handler refuses to run rather than pretend.
Result<void> runLogin(cli::Command&, const Args&) { return fail("'vt login' is not available in this build"); }
Result<void> runSignup(cli::Command&, const Args&) { return fail("'vt signup' is not available in this build"); }
Result<void> runLogout(cli::Command&, const Args&) { return fail("'vt logout' is not available in this build"); }
Result<void> runWhoami(cli::Command&, const Args&) { return fail("'vt whoami' is not available in this build"); }

}  // namespace vt::commands
