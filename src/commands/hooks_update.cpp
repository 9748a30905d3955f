#include "commands/handlers.h"
#include "os/os.h"
#include "update/check.h"

namespace vt::commands {

Result<void> checkForUpdate() {
  // After the restarted executable has finished, this process ends on its own.
  return update::checkAndUpdateIfNeeded([] {
    os::beginOrderlyEnd();
    lockCredentials();
  });
}

}  // namespace vt::commands
