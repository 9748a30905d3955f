#include "update/install.h"
#include "update/install_platform.h"

namespace vt::update {

std::string detail::osName() {
#if defined(__APPLE__)
  return "darwin";
#else
  return "linux";
#endif
}

std::string_view detail::executableSuffix() { return {}; }

// Only Windows keeps a ".old" copy beside the executable.
void removeReplacedExecutable() {}

}  // namespace vt::update
