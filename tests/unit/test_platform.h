// The few process and file calls tests need that POSIX and Windows spell
// differently: environment variables, pipes, the process id, file modes.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/native_files.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

namespace vt::testing {

// The variable that names the system's temporary directory (Windows:
// GetTempPathW reads %TMP% first).
#if defined(_WIN32)
inline constexpr const char* kTempDirVariable = "TMP";
#else
inline constexpr const char* kTempDirVariable = "TMPDIR";
#endif

// Sets a variable, or clears it for none. Windows cannot hold an empty
// value in the C runtime's environment: "" clears it there too.
inline void setEnv(const char* name, const std::optional<std::string>& value) {
#if defined(_WIN32)
  ::_putenv_s(name, value ? value->c_str() : "");
#else
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
#endif
}

inline std::optional<std::string> getEnv(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::optional<std::string>(v) : std::nullopt;
}

// Sets or clears an environment variable for one scope.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name), old_(getEnv(name)) {
    setEnv(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
  }
  ~EnvVar() { setEnv(name_, old_); }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// pipe(2): binary and not inherited on Windows.
inline int makePipe(int fds[2]) {
#if defined(_WIN32)
  return ::_pipe(fds, 65536, _O_BINARY | _O_NOINHERIT);
#else
  return ::pipe(fds);
#endif
}

inline int processId() {
#if defined(_WIN32)
  return ::_getpid();
#else
  return static_cast<int>(::getpid());
#endif
}

// The permission bits of a file (links followed).
inline unsigned modeOf(const std::filesystem::path& p) {
  core::native::FileInfo info;
  EXPECT_TRUE(core::native::statPath(core::native::textOfPath(p), info)) << p;
  return info.mode;
}

// The bits modeOf reports for a file given `mode`: Windows keeps only
// whether the owner may write, so a writable file shows 0666 there.
constexpr unsigned shownMode(unsigned mode) {
#if defined(_WIN32)
  return (mode & 0200) != 0 ? 0666 : 0444;
#else
  return mode;
#endif
}

// And for a directory given `mode`: Windows reports 0777 for every one.
constexpr unsigned shownDirectoryMode(unsigned mode) {
#if defined(_WIN32)
  return mode == 0 ? 0 : 0777;
#else
  return mode;
#endif
}

}  // namespace vt::testing
