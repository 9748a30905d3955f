// The command line this process was started with, kept for the one place
// that needs it again: running a freshly installed executable in our place.
#pragma once

#include <string>
#include <vector>

namespace vt::core {

// Record argv (called once from main).
void setProcessArgs(int argc, char** argv);
// The arguments after the program name.
[[nodiscard]] const std::vector<std::string>& processArgs();
// The processors this process may run on (its affinity mask where the
// system has one), at least 1.
[[nodiscard]] unsigned usableProcessors();

}  // namespace vt::core
