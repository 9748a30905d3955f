// The parts of the operating-system layer that every platform shares.
#include "os/os.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "core/files.h"
#include "core/native_files.h"
#include "core/utf8.h"
#include "os/file_lock.h"
#include "os/interrupt_state.h"

namespace vt::os {

namespace fs = std::filesystem;

core::Result<std::string> machineIdFrom(const std::vector<fs::path>& paths) {
  core::Error last("no machine id source");
  for (const auto& p : paths) {
    auto text = core::readFile(p);
    if (!text) {
      last = text.error();
      continue;
    }
    std::string_view firstLine(*text);
    firstLine = firstLine.substr(0, firstLine.find('\n'));
    std::string_view id = core::trimSpace(firstLine);
    if (!id.empty()) return std::string(id);
    // An empty identifier would give every such machine the same key.
    last = core::Error("machine id in " + core::native::textOfPath(p) + " is empty");
  }
  return core::fail(last);
}

FileLock::~FileLock() {
  if (fd_ < 0) return;
  detail::unlock(fd_);
  ::close(fd_);
}

core::Result<FileLock> lockFile(const fs::path& path, std::chrono::milliseconds timeout) {
  const std::string text = core::native::textOfPath(path);
  const int fd = core::native::openPath(text, O_RDWR | O_CREAT, 0600);
  if (fd < 0) return core::fail(core::pathError("open", text, errno));
  FileLock lock(fd);
  // Neither flock nor LockFileEx waits for a bounded time: try, then sleep a
  // little. A holder keeps the lock for one token refresh at most.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto pause = std::chrono::milliseconds(1);
  while (true) {
    switch (detail::tryLockExclusive(fd)) {
      case detail::LockAttempt::taken: return lock;
      case detail::LockAttempt::failed: return core::fail(core::pathError("lock", text, errno));
      case detail::LockAttempt::busy: break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return core::fail(fmt::format("lock {}: timed out after {} ms", text, timeout.count()));
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

void detail::endOnClosedOutput(InterruptBase& s) {
  std::function<void(int)> handler;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    // A handler already ends the process (its own "Stopped." may be what
    // failed to reach a closed stream): let it.
    if (s.handling) return;
    // Ending on its own or not, the output's reader is gone: nothing left
    // to say to it, and a closed pipe ends a program by its signal.
    if (!s.ending) handler = s.handler;
    s.handling = true;
  }
  if (handler) handler(kSignalBrokenPipe);
  exitBySignal(kSignalBrokenPipe);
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
