#include "commands/execute.h"

#include <cstdio>

namespace vt::commands {

// Placeholder until the command shell lands.
int Execute(int, char**) {
  std::fputs("vt: command shell not built yet\n", stderr);
  return 1;
}

}  // namespace vt::commands
