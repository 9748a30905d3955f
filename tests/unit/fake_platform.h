// The local fake platform (tests/fake_platform/server.py, HTTPS on
// 127.0.0.1 with the test certificates) in a child process for one suite.
#pragma once

#if !defined(_WIN32)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

#include "test_platform.h"

namespace vt::testing {

// Why a suite against the fake platform is skipped where it cannot start.
inline constexpr const char* kNoFakePlatform =
    "the fake platform is a Python server that a Windows test process cannot start and stop";

class FakePlatformProcess {
 public:
  FakePlatformProcess() = default;
  FakePlatformProcess(const FakePlatformProcess&) = delete;
  FakePlatformProcess& operator=(const FakePlatformProcess&) = delete;
  ~FakePlatformProcess() { stop(); }

  // Starts the server on a port it picks and waits up to 20 s for it; the
  // port, or 0 when it did not come up (always 0 on Windows). `tag` names
  // the port file.
  int start(const std::string& tag) {
#if !defined(_WIN32)
    const std::filesystem::path portFile =
        std::filesystem::temp_directory_path() / (tag + "-" + std::to_string(processId()));
    std::error_code ec;
    std::filesystem::remove(portFile, ec);
    const std::string server = std::string(VT_SOURCE_DIR) + "/tests/fake_platform/server.py";
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execl("/usr/bin/python3", "python3", server.c_str(), "--port", "0", "--port-file", portFile.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int i = 0; i < 400 && !std::filesystem::exists(portFile, ec); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::ifstream(portFile) >> port_;
    std::filesystem::remove(portFile, ec);
#else
    (void)tag;
#endif
    return port_;
  }
  void stop() {
#if !defined(_WIN32)
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
#endif
  }
  [[nodiscard]] int port() const { return port_; }

 private:
#if !defined(_WIN32)
  pid_t pid_ = -1;
#endif
  int port_ = 0;
};

}  // namespace vt::testing
