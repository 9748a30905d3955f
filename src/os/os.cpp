// The parts of the operating-system layer that every platform shares.
#include "os/os.h"

#include <chrono>
#include <thread>

#include "core/files.h"
#include "core/native_files.h"
#include "core/utf8.h"
#include "os/interrupt_state.h"

namespace vt::os {

namespace fs = std::filesystem;

Result<std::string> machineIdFrom(const std::vector<fs::path>& paths) {
  Error last("no machine id source");
  for (const auto& p : paths) {
    auto text = readFile(p);
    if (!text) {
      last = text.error();
      continue;
    }
    std::string_view firstLine(*text);
    firstLine = firstLine.substr(0, firstLine.find('\n'));
    std::string_view id = trimSpace(firstLine);
    if (!id.empty()) return std::string(id);
    // An empty identifier would give every such machine the same key.
    last = Error("machine id in " + native::textOfPath(p) + " is empty");
  }
  return fail(last);
}

void detail::beginOrderlyEnd(InterruptBase& s) {
  {
    std::lock_guard<std::mutex> lock(s.mu);
    s.ending = true;
    if (!s.handling) return;
  }
  // The handler is ending the process; running static destructors under it
  // would race its work.
  while (true) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace vt::os
