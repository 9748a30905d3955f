/*
 * A process-wide, mutex-guarded list of paths marks temporary files that an interrupt must delete.
 * Owners add a path when they create the file and drop it once they delete or keep it.
 * removeInterruptedFiles deletes whatever is still listed and empties the list.
 */
#include "core/interrupt_cleanup.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace vt::core {

namespace fs = std::filesystem;

namespace {

struct Listed {
  std::mutex mu;
  std::vector<fs::path> paths;
};

// Never destroyed: the interrupt path may use it while the process exits.
Listed& listed() {
  static Listed* l = new Listed;
  return *l;
}

}  // namespace

void removeOnInterrupt(const fs::path& path) {
  auto& l = listed();
  std::lock_guard<std::mutex> lock(l.mu);
  // A path is held at most once, so a single forget removes it fully.
  if (std::find(l.paths.begin(), l.paths.end(), path) == l.paths.end()) l.paths.push_back(path);
}

void forgetOnInterrupt(const fs::path& path) {
  auto& l = listed();
  std::lock_guard<std::mutex> lock(l.mu);
  auto it = std::find(l.paths.begin(), l.paths.end(), path);
  if (it != l.paths.end()) l.paths.erase(it);
}

void removeInterruptedFiles() {
  auto& l = listed();
  std::lock_guard<std::mutex> lock(l.mu);
  for (const auto& p : l.paths) {
    std::error_code ignored;
    fs::remove(p, ignored);
  }
  l.paths.clear();
}

}  // namespace vt::core
