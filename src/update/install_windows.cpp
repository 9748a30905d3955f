/*
 * Windows hooks for the updater: the system name and ".exe" suffix used in the asset name, and
 * removal of the ".old" executable an earlier update left behind.
 */
#include "update/install.h"

#include "core/native_files.h"
#include "os/os.h"
#include "update/install_platform.h"

namespace vt::update {

namespace fs = std::filesystem;

std::string detail::osName() { return "windows"; }

std::string_view detail::executableSuffix() { return ".exe"; }

void removeReplacedExecutable() {
  auto exe = os::executablePath();
  if (!exe) return;
  fs::path old = *exe;
  old += ".old";
  (void)core::native::removeFile(core::native::textOfPath(old));
}

}  // namespace vt::update
