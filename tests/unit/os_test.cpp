#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
// After windows.h, which these need.
#include <knownfolders.h>
#include <shlobj.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "core/files.h"
#include "os/os.h"
#include "temp_dir.h"
#include "test_platform.h"
#if defined(_WIN32)
#include "core/windows_text.h"
#endif

namespace vt::os {
namespace {

namespace fs = std::filesystem;

using vt::testing::EnvVar;

#if !defined(_WIN32)  // Windows reads the known folder, whatever the environment says
TEST(UserConfigDir, XdgThenHome) {
  struct Case {
    const char* xdg;
    const char* home;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"/x/cfg", "/home/u", "/x/cfg"},
      {"", "/home/u", "/home/u/.config"},
      {nullptr, "/home/u", "/home/u/.config"},
      {nullptr, nullptr, std::nullopt},
      {"", "", std::nullopt},
  };
  for (const auto& c : cases) {
    EnvVar xdg("XDG_CONFIG_HOME", c.xdg);
    EnvVar home("HOME", c.home);
    auto dir = userConfigDir();
    if (c.want) {
      ASSERT_TRUE(dir.has_value());
      EXPECT_EQ(dir->string(), *c.want);
    } else {
      ASSERT_FALSE(dir.has_value());
      EXPECT_EQ(dir.error().text(), "neither $XDG_CONFIG_HOME nor $HOME are defined");
    }
  }
}
#endif

// Windows finds "http_proxy" when asked for "HTTP_PROXY"; a message naming
// the variable must name the one that is set, as on Linux.
TEST(EnvironmentVariable, FoundByItsExactSpellingOnly) {
  EnvVar upper("HTTP_PROXY", nullptr);
  EnvVar lower("http_proxy", nullptr);
  EnvVar empty("HTTPS_PROXY", nullptr);
  EXPECT_EQ(environmentVariable("http_proxy"), std::nullopt);
  vt::testing::setEnv("http_proxy", "http://127.0.0.1:9");
  EXPECT_EQ(environmentVariable("http_proxy"), "http://127.0.0.1:9");
  EXPECT_EQ(environmentVariable("HTTP_PROXY"), std::nullopt);
  EXPECT_EQ(environmentVariable("Http_Proxy"), std::nullopt);
  EXPECT_EQ(environmentVariable("http_prox"), std::nullopt);
  EXPECT_EQ(environmentVariable(""), std::nullopt);
}

class MachineIdTest : public ::testing::Test {
 protected:
  fs::path write(const std::string& name, const std::string& content) {
    fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  vt::testing::TempDir tmp_;
  fs::path dir_ = tmp_.path();
};

TEST_F(MachineIdTest, FirstLineTrimmedWithFallback) {
  fs::path etc = write("etc", "  4c4c4544004e3610804ab4c04f4e3232 \nsecond line\n");
  fs::path dbus = write("dbus", "dbus-id\n");
  fs::path empty = write("empty", "\n\n");
  fs::path missing = dir_ / "missing";
  EXPECT_EQ(machineIdFrom({etc, dbus}).value(), "4c4c4544004e3610804ab4c04f4e3232");
  EXPECT_EQ(machineIdFrom({missing, dbus}).value(), "dbus-id");
  EXPECT_EQ(machineIdFrom({empty, dbus}).value(), "dbus-id");
  auto none = machineIdFrom({missing, dir_ / "also-missing"});
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().text(), "open " + (dir_ / "also-missing").string() + ": no such file or directory");
  auto blank = machineIdFrom({empty});
  ASSERT_FALSE(blank.has_value());
  EXPECT_EQ(blank.error().text(), "machine id in " + empty.string() + " is empty");
}

TEST(Terminal, PipeIsNotATerminalAndCannotBeReadQuietly) {
  int fds[2];
  ASSERT_EQ(vt::testing::makePipe(fds), 0);
  EXPECT_FALSE(isTerminal(fds[0]));
  auto r = readLineNoEcho(fds[0]);
  ASSERT_FALSE(r.has_value());
#if defined(_WIN32)
  // A pipe has no console mode to get.
  EXPECT_FALSE(r.error().text().empty());
#else
  EXPECT_EQ(r.error().text(), "inappropriate ioctl for device");
#endif
  ::close(fds[0]);
  ::close(fds[1]);
}

// Terminals (ptys), signals and fork: POSIX only; the Windows console
// cases are at the end.
#if !defined(_WIN32)

TEST(Terminal, ReadsWithoutEchoAndRestoresMode) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(isTerminal(slave));
  struct termios before {};
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  ASSERT_TRUE(before.c_lflag & ECHO);

  // Type only once echo is off: the terminal echoes input when it arrives.
  std::thread typist([&] {
    struct termios t {};
    for (int i = 0; i < 500; ++i) {
      if (tcgetattr(slave, &t) == 0 && !(t.c_lflag & ECHO)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::string typed = "hunter2\n";
    (void)!::write(master, typed.data(), typed.size());
  });
  // The prompt's moment: echo is already off.
  bool quietSeen = false;
  auto line = readLineNoEcho(slave, [&] {
    struct termios t {};
    EXPECT_EQ(tcgetattr(slave, &t), 0);
    EXPECT_FALSE(t.c_lflag & ECHO);
    quietSeen = true;
  });
  typist.join();
  ASSERT_TRUE(line.has_value()) << line.error().text();
  EXPECT_EQ(*line, "hunter2");
  EXPECT_TRUE(quietSeen);

  // Nothing typed came back to the screen.
  struct pollfd p {
    master, POLLIN, 0
  };
  if (::poll(&p, 1, 100) > 0) {
    char buf[64];
    ssize_t n = ::read(master, buf, sizeof buf);
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0).find("hunter2"), std::string::npos);
  }
  struct termios after {};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_TRUE(after.c_lflag & ECHO);

  // A hung-up terminal ends the read with an error instead of a hang.
  ::close(master);
  EXPECT_FALSE(readLineNoEcho(slave).has_value());
  ::close(slave);
}

#endif

TEST(Executable, PathOfTheRunningTest) {
  auto p = executablePath();
  ASSERT_TRUE(p.has_value());
  EXPECT_TRUE(p->is_absolute());
#if defined(_WIN32)
  EXPECT_EQ(p->filename(), "os_test.exe");
#else
  EXPECT_EQ(p->filename(), "os_test");
#endif
  EXPECT_TRUE(fs::exists(*p));
}

#if !defined(_WIN32)
TEST(RunAndWait, StatusArgumentsAndFailures) {
  EXPECT_EQ(runAndWait("/bin/sh", {"-c", "exit 0"}).value(), 0);
  EXPECT_EQ(runAndWait("/bin/sh", {"-c", "exit 2"}).value(), 2);
  EXPECT_EQ(runAndWait("/bin/sh", {"-c", "kill -9 $$"}).value(), 128 + 9);
  // Arguments arrive unsplit and in order.
  EXPECT_EQ(runAndWait("/bin/sh", {"-c", "test \"$1\" = 'a b' && test \"$2\" = '--x'", "sh", "a b", "--x"}).value(), 0);
  auto missing = runAndWait("/nonexistent/vt", {});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text(), "fork/exec /nonexistent/vt: no such file or directory");
}

// ---- Interrupts ---------------------------------------------------------------
//
// Signal masks, dispositions and the watcher are process state: each case runs
// in a forked child and reports through its exit status.

pid_t startChild(const std::function<void()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    body();
    ::_exit(0);
  }
  return pid;
}

// The child's wait status; a child still running after 10 s is killed.
int reap(pid_t pid) {
  int status = 0;
  for (int i = 0; i < 1000; ++i) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return status;
}

std::string describe(int status) {
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("killed by ") + strsignal(WTERMSIG(status));
  return "status " + std::to_string(status);
}

std::string exited(int code) { return "exit " + std::to_string(code); }
std::string killedBy(int sig) { return std::string("killed by ") + strsignal(sig); }

// One byte through a pipe (shared across fork), with a bound on the wait.
class Flag {
 public:
  Flag() { EXPECT_EQ(::pipe(fds_), 0); }
  ~Flag() {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  Flag(const Flag&) = delete;
  Flag& operator=(const Flag&) = delete;
  void raise() const { (void)!::write(fds_[1], "x", 1); }
  [[nodiscard]] bool wait() const {
    struct pollfd p {
      fds_[0], POLLIN, 0
    };
    char c = 0;
    return ::poll(&p, 1, 5000) == 1 && ::read(fds_[0], &c, 1) == 1;
  }

 private:
  int fds_[2] = {-1, -1};
};

// The child's last resort: long enough for any signal to arrive.
[[noreturn]] void idle() {
  std::this_thread::sleep_for(std::chrono::seconds(5));
  ::_exit(2);
}

TEST(Interrupt, FirstSignalReachesTheLatestHandlerOnTheWatcherAndASecondWaits) {
  struct Case {
    int first, second;
  };
  for (const Case c : {Case{SIGINT, SIGTERM}, Case{SIGTERM, SIGINT}, Case{SIGINT, SIGINT}}) {
    SCOPED_TRACE(std::string(strsignal(c.first)) + " then " + strsignal(c.second));
    Flag ready, handling;
    pid_t child = startChild([&] {
      blockInterrupts();
      const auto mainThread = std::this_thread::get_id();
      // Started after the block, as libcurl's and the websocket's threads
      // are: were the signal open here, its default action would kill us.
      std::thread([] { std::this_thread::sleep_for(std::chrono::seconds(5)); }).detach();
      onInterrupt([](int) { ::_exit(3); });
      onInterrupt([&](int sig) {
        const bool onWatcher = std::this_thread::get_id() != mainThread;
        handling.raise();
        // The second signal arrives while this runs and must not cut it short.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::_exit(onWatcher ? 10 + sig : 4);
      });
      ready.raise();
      idle();
    });
    ASSERT_TRUE(ready.wait());
    ASSERT_EQ(::kill(child, c.first), 0);
    EXPECT_TRUE(handling.wait());
    ASSERT_EQ(::kill(child, c.second), 0);
    EXPECT_EQ(describe(reap(child)), exited(10 + c.first));
  }
}

TEST(Interrupt, ProcessEndsByTheSignalSoTheParentSeesIt) {
  struct Case {
    int sig;
    bool handlerReturns;  // a handler that forgets to end the process
  };
  for (const Case c : {Case{SIGINT, false}, Case{SIGTERM, false}, Case{SIGINT, true}, Case{SIGTERM, true}}) {
    SCOPED_TRACE(std::string(strsignal(c.sig)) + (c.handlerReturns ? ", handler returns" : ""));
    Flag ready;
    pid_t child = startChild([&] {
      if (c.handlerReturns) {
        onInterrupt([](int) {});
      } else {
        onInterrupt([](int sig) { exitBySignal(sig); });
      }
      ready.raise();
      idle();
    });
    ASSERT_TRUE(ready.wait());
    ASSERT_EQ(::kill(child, c.sig), 0);
    EXPECT_EQ(describe(reap(child)), killedBy(c.sig));
  }
}

TEST(Interrupt, OrderlyEndLeavesLateSignalsAloneAndWaitsForARunningHandler) {
  {
    SCOPED_TRACE("signal after the end began");
    pid_t child = startChild([] {
      onInterrupt([](int) { ::_exit(7); });
      beginOrderlyEnd();
      ::kill(::getpid(), SIGINT);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      ::_exit(0);
    });
    EXPECT_EQ(describe(reap(child)), exited(0));
  }
  {
    SCOPED_TRACE("end begins while the handler runs");
    pid_t child = startChild([] {
      Flag handling;
      onInterrupt([&](int) {
        handling.raise();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::_exit(7);
      });
      ::kill(::getpid(), SIGTERM);
      if (!handling.wait()) ::_exit(3);
      beginOrderlyEnd();  // must not return: the handler owns the ending
      ::_exit(0);
    });
    EXPECT_EQ(describe(reap(child)), exited(7));
  }
}

// Before a command runs nothing is to be cleaned up: the signal ends the
// process at once, and a later onInterrupt takes the signals over again.
TEST(Interrupt, LeftDefaultUntilAHandlerIsInstalled) {
  for (const bool handlerLater : {false, true}) {
    SCOPED_TRACE(handlerLater ? "handler installed after" : "no handler");
    pid_t child = startChild([&] {
      blockInterrupts();
      leaveInterruptsDefault();
      if (handlerLater) onInterrupt([](int sig) { ::_exit(10 + sig); });
      ::kill(::getpid(), SIGTERM);
      idle();
    });
    EXPECT_EQ(describe(reap(child)), handlerLater ? exited(10 + SIGTERM) : killedBy(SIGTERM));
  }
}

TEST(Interrupt, SignalIgnoredAtStartStaysIgnored) {
  pid_t child = startChild([] {
    ::signal(SIGINT, SIG_IGN);  // as for a job started in the background
    blockInterrupts();
    onInterrupt([](int sig) { ::_exit(10 + sig); });
    ::kill(::getpid(), SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::kill(::getpid(), SIGTERM);
    idle();
  });
  EXPECT_EQ(describe(reap(child)), exited(10 + SIGTERM));
}

// Without the watcher the signal restores the terminal and takes its usual
// course; with it, the terminal is restored before the handler runs.
TEST(Interrupt, SignalDuringQuietReadGivesEchoBack) {
  struct Case {
    bool watcher;
    int sig;
    std::string want;
  };
  const Case cases[] = {
      {false, SIGINT, killedBy(SIGINT)},
      {true, SIGINT, exited(10 + SIGINT)},
      {true, SIGTERM, exited(10 + SIGTERM)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.sig)) + (c.watcher ? " with the watcher" : " without the watcher"));
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    pid_t child = startChild([&c, slave] {
      if (c.watcher) {
        onInterrupt([slave](int sig) {
          struct termios t {};
          ::_exit(tcgetattr(slave, &t) == 0 && (t.c_lflag & ECHO) ? 10 + sig : 3);
        });
      }
      (void)readLineNoEcho(slave);
      ::_exit(4);
    });
    struct termios t {};
    bool echoOff = false;
    for (int i = 0; i < 500 && !echoOff; ++i) {
      ASSERT_EQ(tcgetattr(slave, &t), 0);
      echoOff = !(t.c_lflag & ECHO);
      if (!echoOff) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(echoOff);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the child reach its read
    ASSERT_EQ(::kill(child, c.sig), 0);
    EXPECT_EQ(describe(reap(child)), c.want);
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    EXPECT_TRUE(t.c_lflag & ECHO);
    ::close(master);
    ::close(slave);
  }
}

TEST(RunAndWait, ChildStartsWithInterruptsOpen) {
  // The shell kills itself with SIGINT; with the signal still blocked it
  // would live on and exit 3.
  pid_t child = startChild([] {
    blockInterrupts();
    auto status = runAndWait("/bin/sh", {"-c", "kill -INT $$; exit 3"});
    ::_exit(status ? *status : 1);
  });
  EXPECT_EQ(describe(reap(child)), exited(128 + SIGINT));
}

#endif  // !_WIN32

#if defined(_WIN32)

// ---- Windows ------------------------------------------------------------------
//
// The test executable is also the child of the runAndWait cases:
//   os_test.exe --vt-child OUT CODE ARG...
// writes each ARG as utf8Arguments reads it, each followed by a NUL byte, to
// OUT and exits with CODE; "--vt-exit-by-signal" ends as an interrupt would.
// It runs before GoogleTest sees the command line.
[[maybe_unused]] const bool kChildRan = [] {
  const std::vector<std::string> args = utf8Arguments(0, nullptr);
  if (args.size() >= 2 && args[1] == "--vt-exit-by-signal") exitBySignal(2);
  if (args.size() < 4 || args[1] != "--vt-child") return false;
  std::string out;
  for (std::size_t i = 4; i < args.size(); ++i) out += args[i] + '\0';
  if (!core::writeFileAtomic(core::native::pathFromText(args[2]), out, 0644)) ExitProcess(125);
  ExitProcess(static_cast<UINT>(std::stoul(args[3])));
}();

fs::path selfPath() { return executablePath().value_or(fs::path()); }

// The arguments the child received, as it wrote them.
std::vector<std::string> argumentsFrom(const fs::path& file) {
  std::vector<std::string> args;
  const std::string text = core::readFile(file).value_or("");
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\0', at);
    args.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return args;
}

TEST(WindowsRunAndWait, ArgumentsArriveIntactAndTheStatusComesBack) {
  const vt::testing::TempDir tmp;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
  };
  const std::vector<Case> cases = {
      {"plain", {"a", "--x"}, 0},
      {"spaces and an empty one", {"a b", "", " lead", "trail "}, 3},
      {"quotes", {"say \"hi\"", "\"", "\"\""}, 42},
      {"backslashes, before a quote and at the end", {"C:\\dir\\", "a\\\"b", "\\\\", "x\\\\\"y\\"}, 0},
      {"tabs and non-ASCII", {"tab\there", "d\xc3\xad" "a \xc3\xb1", "\xe6\x97\xa5\xe6\x9c\xac"}, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = tmp.path() / ("args-" + std::to_string(&c - cases.data()));
    std::vector<std::string> argv = {"--vt-child", core::native::textOfPath(out), std::to_string(c.status)};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto status = runAndWait(selfPath(), argv);
    ASSERT_TRUE(status.has_value()) << status.error().text();
    EXPECT_EQ(*status, c.status);
    EXPECT_EQ(argumentsFrom(out), c.args);
  }
}

TEST(WindowsRunAndWait, InterruptedChildAndMissingProgram) {
  // The status of a process the console's Ctrl+C ends (STATUS_CONTROL_C_EXIT).
  auto interrupted = runAndWait(selfPath(), {"--vt-exit-by-signal"});
  ASSERT_TRUE(interrupted.has_value()) << interrupted.error().text();
  EXPECT_EQ(static_cast<unsigned>(*interrupted), 0xC000013Au);

  auto missing = runAndWait("C:\\nonexistent\\vt.exe", {});
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().text().starts_with("CreateProcess C:\\nonexistent\\vt.exe: ")) << missing.error().text();
}

TEST(WindowsMachineId, IsTheMachineGuidOfTheSixtyFourBitRegistry) {
  wchar_t value[128] = {};
  DWORD size = sizeof value;
  ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid",
                         RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, value, &size),
            ERROR_SUCCESS);
  auto id = machineId();
  ASSERT_TRUE(id.has_value()) << id.error().text();
  EXPECT_EQ(*id, core::windows::narrow(value));
  EXPECT_EQ(id->size(), 36u);  // a GUID without braces, no terminating NUL kept
}

TEST(WindowsUserConfigDir, IsTheRoamingAppDataFolderWhateverTheEnvironment) {
  PWSTR known = nullptr;
  ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &known)));
  const fs::path want(known);
  CoTaskMemFree(known);
  EnvVar xdg("XDG_CONFIG_HOME", "C:\\elsewhere");
  EnvVar home("HOME", "C:\\home");
  auto dir = userConfigDir();
  ASSERT_TRUE(dir.has_value()) << dir.error().text();
  EXPECT_EQ(*dir, want);
  EXPECT_TRUE(dir->is_absolute());
}

TEST(WindowsConsole, HeadlessCallsAreHarmless) {
  // No console to prepare, nothing pending to flush; the interrupt routine
  // is registered once however often it is asked for.
  prepareConsole();
  ignoreFileSizeSignal();
  blockInterrupts();
  blockInterrupts();
  onInterrupt([](int) {});
  leaveInterruptsDefault();
  flushIfFree(stdout);
  const auto args = utf8Arguments(0, nullptr);
  ASSERT_FALSE(args.empty());
  EXPECT_TRUE(args[0].ends_with("os_test.exe") || args[0].ends_with("os_test")) << args[0];
}

#endif  // _WIN32

}  // namespace
}  // namespace vt::os
