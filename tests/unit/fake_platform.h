// The local fake platform (tests/fake_platform/server.py, HTTPS on
// 127.0.0.1 with the test certificates) in a child process for one suite.
#pragma once

#if defined(_WIN32)
#include <winsock2.h>  // before windows.h, for a test that also uses sockets
#include <windows.h>

#include "core/windows_text.h"
#else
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

// Why a suite against the fake platform is skipped where it cannot start:
// a Windows test starts it only under Wine, which runs Linux programs too.
inline constexpr const char* kNoFakePlatform = "the fake platform (a Linux Python server) needs Wine to start";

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
    const std::filesystem::path portFile =
        std::filesystem::temp_directory_path() / (tag + "-" + std::to_string(processId()));
    std::error_code ec;
    std::filesystem::remove(portFile, ec);
    const std::string server = std::string(VT_SOURCE_DIR) + "/tests/fake_platform/server.py";
#if defined(_WIN32)
    pidFile_ = portFile;
    pidFile_ += ".pid";
    const std::string unixPort = unixName(portFile);
    const std::string unixPid = unixName(pidFile_);
    if (unixPort.empty() || unixPid.empty()) return 0;
    // The shell's pid is the server's after exec: stop() signals it.
    if (!startUnix("/bin/sh -c \"echo $$ > '" + unixPid + "'; exec /usr/bin/python3 '" + server +
                   "' --port 0 --port-file '" + unixPort + "'\"")) {
      return 0;
    }
#else
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execl("/usr/bin/python3", "python3", server.c_str(), "--port", "0", "--port-file", portFile.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
#endif
    for (int i = 0; i < 400 && !std::filesystem::exists(portFile, ec); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::ifstream(portFile) >> port_;
    std::filesystem::remove(portFile, ec);
    return port_;
  }
  void stop() {
#if defined(_WIN32)
    int pid = 0;
    if (!pidFile_.empty() && (std::ifstream(pidFile_) >> pid) && pid > 0) startUnix("/bin/kill -TERM " + std::to_string(pid));
    std::error_code ec;
    if (!pidFile_.empty()) std::filesystem::remove(pidFile_, ec);
    pidFile_.clear();
#else
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
#endif
  }
  [[nodiscard]] int port() const { return port_; }

 private:
#if defined(_WIN32)
  // The Linux name of a Windows path; "" outside Wine.
  static std::string unixName(const std::filesystem::path& p) {
    using ToUnix = char*(__cdecl*)(const wchar_t*);
    const auto toUnix = reinterpret_cast<ToUnix>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (toUnix == nullptr) return "";
    char* name = toUnix(p.c_str());
    if (name == nullptr) return "";
    std::string text = name;
    HeapFree(GetProcessHeap(), 0, name);
    return text;
  }
  // Wine runs a Linux program from CreateProcess, without a handle to wait on.
  static bool startUnix(const std::string& command) {
    std::wstring cmd = core::windows::widen(command);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
  }
  std::filesystem::path pidFile_;
#else
  pid_t pid_ = -1;
#endif
  int port_ = 0;
};

}  // namespace vt::testing
