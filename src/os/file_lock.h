// The two calls of a file lock that differ between systems (private to os).
#pragma once

namespace vt::os::detail {

enum class LockAttempt { taken, busy, failed };

// One attempt at the exclusive lock of the open file `fd`, without waiting
// (errno set when it failed).
[[nodiscard]] LockAttempt tryLockExclusive(int fd);
// Let go of it (closing the descriptor afterwards is the caller's).
void unlock(int fd);

}  // namespace vt::os::detail
