// The process entry's one call: build the command tree, run the selected
// command through the pre-command hook, report a failure once, and return
// the exit status.
#pragma once

namespace vt::commands {

[[nodiscard]] int Execute(int argc, char** argv);

}  // namespace vt::commands
