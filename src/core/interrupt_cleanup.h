// Temporary files that an interrupt must not leave behind. An interrupted
// process ends without unwinding, so the guards that delete such files never
// run; their owners list them here and the interrupt path deletes whatever
// is still listed.
#pragma once

#include <filesystem>

namespace vt::core {

// List `path` for deletion should an interrupt end the process (listing it
// again changes nothing).
void removeOnInterrupt(const std::filesystem::path& path);
// The owner has dealt with `path` (deleted or kept it): drop it from the list.
void forgetOnInterrupt(const std::filesystem::path& path);
// Delete every listed path (errors ignored). For the interrupt path only;
// safe to call from any thread.
void removeInterruptedFiles();

}  // namespace vt::core
