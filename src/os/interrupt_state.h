// The interrupt state both platforms keep (private to os).
#pragma once

#include <functional>
#include <mutex>

namespace vt::os::detail {

// Guarded by `mu`. Never destroyed by its owner: an interrupt may still look
// at it while the process exits.
struct InterruptBase {
  std::mutex mu;
  std::function<void(int)> handler;
  bool handling = false;  // an interrupt was taken and its handler runs
  bool ending = false;    // the process ends on its own: leave interrupts alone
};

// beginOrderlyEnd over the platform's state.
void beginOrderlyEnd(InterruptBase& s);
// Run the installed handler for `sig` on the calling thread, as the watcher
// does, unless an interrupt is already handled (then return at once).
void endOnClosedOutput(InterruptBase& s);

}  // namespace vt::os::detail
