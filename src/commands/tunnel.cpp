#include "commands/handlers.h"

namespace vt::commands {

// Not built yet: each handler refuses to run rather than pretend.
Result<void> runTunnelStart(cli::Command&, const Args&) { return fail("'vt tunnel start' is not available in this build"); }
Result<void> runTunnelList(cli::Command&, const Args&) { return fail("'vt tunnel list' is not available in this build"); }

}  // namespace vt::commands
