#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#if !defined(_WIN32)
#include <pthread.h>
#include <signal.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "core/files.h"

namespace vt::core {
namespace {

#if !defined(_WIN32)  // pipes of a known size and signals to one thread

// What the pipe holds, read until it is closed or, with a non-blocking read
// end, empty.
std::string drain(int readFd) {
  std::string out;
  char buf[4096];
  while (true) {
    const auto n = ::read(readFd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

TEST(WriteAll, WritesWhatTakesManyWritesAndReportsTheFailure) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  // More than a pipe holds: the write returns part, the rest follows as the
  // reader makes room.
  const std::string data(1 << 20, 'x');
  std::string got;
  std::thread reader([&] { got = drain(p[0]); });
  EXPECT_EQ(writeAll(p[1], data), 0);
  ::close(p[1]);
  reader.join();
  ::close(p[0]);
  EXPECT_EQ(got.size(), data.size());

  EXPECT_EQ(writeAll(-1, "x"), EBADF);
  EXPECT_EQ(writeAll(-1, ""), 0);  // nothing to write asks nothing of the descriptor
}

extern "C" void ignoreSignal(int) {}

// A signal that reaches a writer blocked on a full pipe makes its write fail
// with EINTR: the loop must write again, not give up with the text unwritten
// (the .dockerignore hardening's own loop used to stop there).
TEST(WriteAll, GoesOnAfterAWriteASignalInterrupted) {
  struct sigaction interrupting {};
  interrupting.sa_handler = ignoreSignal;
  sigemptyset(&interrupting.sa_mask);
  interrupting.sa_flags = 0;  // no SA_RESTART: the blocked write returns EINTR
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGUSR1, &interrupting, &before), 0);

  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  ASSERT_EQ(::fcntl(p[1], F_SETFL, O_NONBLOCK), 0);
  std::size_t filled = 0;
  const std::string block(4096, 'f');
  while (true) {
    const auto n = ::write(p[1], block.data(), block.size());
    if (n <= 0) break;
    filled += static_cast<std::size_t>(n);
  }
  ASSERT_EQ(::fcntl(p[1], F_SETFL, 0), 0);

  const std::string text = "after the interruption\n";
  std::atomic<int> result = -1;
  std::atomic<bool> done = false;
  std::thread writer([&] {
    result = writeAll(p[1], text);
    done = true;
  });
  for (int i = 0; i < 5 && !done; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::pthread_kill(writer.native_handle(), SIGUSR1);
  }
  // Make room: a writer still trying finishes now; one that gave up is done.
  ASSERT_EQ(::fcntl(p[0], F_SETFL, O_NONBLOCK), 0);
  std::string got;
  while (got.size() < filled) got += drain(p[0]);
  writer.join();
  got += drain(p[0]);
  ::close(p[0]);
  ::close(p[1]);
  ASSERT_EQ(::sigaction(SIGUSR1, &before, nullptr), 0);

  EXPECT_EQ(result, 0);
  EXPECT_EQ(got.substr(filled), text);
}

#endif

}  // namespace
}  // namespace vt::core
