// POSIX side of the operating-system layer.
//
// Two pieces need care. Reading a password turns terminal echo off, so a
// Ctrl+C in the middle of it must not leave the user's shell without echo:
// while echo is off, the termination signals first restore the saved
// terminal state and then take their usual course. SIGINT, SIGTERM and
// SIGHUP are blocked in every thread and taken by one watcher thread with
// sigwait, so that the work they trigger (removing temporary files, the log
// stream's "Stopped.") runs as an ordinary call,
// never in signal context, and no other thread has its system calls cut
// short by them. The watcher takes the first signal only: a second Ctrl+C
// stays pending and cannot interrupt the handler half-way. Being blocked,
// these two never reach the echo handlers either, so the watcher gives the
// echo back itself before its handler runs.
#include "os/os.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/files.h"
#include "core/native_files.h"
#include "core/utf8.h"
#include "os/file_lock.h"
#include "os/interrupt_state.h"

extern char** environ;

namespace vt::os {

namespace fs = std::filesystem;

namespace {

// ---- Echo-off reading -------------------------------------------------------

constexpr int kRestoreSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

struct EchoState {
  int fd = -1;
  struct termios saved {};
};
// Written before g_echoOff is set; read by the signal handler below and by
// the interrupt watcher. A lock-free atomic is safe in signal context.
EchoState g_echo;
std::atomic<bool> g_echoOff{false};

void restoreEcho() {
  if (g_echoOff.exchange(false)) tcsetattr(g_echo.fd, TCSANOW, &g_echo.saved);
}

void restoreEchoAndResignal(int sig) {
  restoreEcho();
  signal(sig, SIG_DFL);
  raise(sig);
}

// Installs the restoring handlers for the length of one read, then puts the
// previous dispositions back.
class EchoOffGuard {
 public:
  EchoOffGuard(int fd, const struct termios& saved) {
    g_echo.fd = fd;
    g_echo.saved = saved;
    g_echoOff = true;
    struct sigaction sa {};
    sa.sa_handler = restoreEchoAndResignal;
    sigemptyset(&sa.sa_mask);
    for (std::size_t i = 0; i < std::size(kRestoreSignals); ++i) {
      sigaction(kRestoreSignals[i], nullptr, &previous_[i]);
      // A signal the process ignores stays ignored.
      if (previous_[i].sa_handler != SIG_IGN) sigaction(kRestoreSignals[i], &sa, nullptr);
    }
  }
  ~EchoOffGuard() {
    g_echoOff = false;
    tcsetattr(g_echo.fd, TCSANOW, &g_echo.saved);
    for (std::size_t i = 0; i < std::size(kRestoreSignals); ++i) sigaction(kRestoreSignals[i], &previous_[i], nullptr);
  }
  EchoOffGuard(const EchoOffGuard&) = delete;
  EchoOffGuard& operator=(const EchoOffGuard&) = delete;

 private:
  struct sigaction previous_[std::size(kRestoreSignals)]{};
};

// Bytes up to a line feed; a backspace removes the last byte and carriage
// returns are dropped, as terminals in canonical mode may pass them on.
core::Result<std::string> readPasswordLine(int fd) {
  std::string line;
  while (true) {
    char c = 0;
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return core::fail("read: " + core::errnoText(errno));
    }
    if (n == 0) {
      if (!line.empty()) return line;
      return core::fail("EOF");
    }
    switch (c) {
      case '\b':
        if (!line.empty()) line.pop_back();
        break;
      case '\n': return line;
      case '\r': break;
      default: line.push_back(c);
    }
  }
}

// ---- Interrupts -------------------------------------------------------------

constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};
static_assert(SIGHUP == kSignalHangup && SIGINT == kSignalInterrupt && SIGPIPE == kSignalBrokenPipe &&
              SIGTERM == kSignalTerminate);

struct InterruptState : detail::InterruptBase {
  sigset_t waited{};  // the interrupts blocked and taken by the watcher
  bool blocked = false;
  bool started = false;
};

// Never destroyed: the watcher may still look at it while the process exits.
InterruptState& interruptState() {
  static InterruptState* s = new InterruptState;
  return *s;
}

void watchInterrupts() {
  auto& s = interruptState();
  int sig = 0;
  // sigwait fails only for an invalid set, which blockInterrupts never makes.
  if (::sigwait(&s.waited, &sig) != 0) return;
  std::function<void(int)> handler;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    // Ending on its own, or a closed output is already being handled.
    if (s.ending || s.handling) return;
    s.handling = true;
    handler = s.handler;
  }
  restoreEcho();
  if (handler) handler(sig);
  exitBySignal(sig);
}

// Called with the state's lock held.
void startInterruptWatcher(InterruptState& s) {
  if (s.started || sigisemptyset(&s.waited)) return;
  try {
    std::thread(watchInterrupts).detach();
    s.started = true;
  } catch (const std::system_error&) {
    // No watcher: let the signals take their default course here rather
    // than be blocked for good.
    pthread_sigmask(SIG_UNBLOCK, &s.waited, nullptr);
  }
}

// The signal mask for a child: ours without the blocked interrupts.
sigset_t childSignalMask() {
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  for (int sig : kInterruptSignals) sigdelset(&mask, sig);
  return mask;
}

}  // namespace

detail::LockAttempt detail::tryLockExclusive(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? LockAttempt::busy : LockAttempt::failed;
  }
  return LockAttempt::taken;
}

void detail::unlock(int fd) { (void)::flock(fd, LOCK_UN); }

core::Result<fs::path> userConfigDir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && *xdg != '\0') return core::native::pathFromText(xdg);
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return core::fail("neither $XDG_CONFIG_HOME nor $HOME are defined");
  return core::native::pathFromText(home) / ".config";
}

std::optional<std::string> environmentVariable(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

core::Result<std::string> machineId() { return machineIdFrom({"/etc/machine-id", "/var/lib/dbus/machine-id"}); }

// OpenSSL's default paths are the system store here.
bool nativeTrustStore() { return false; }

std::vector<std::string> systemRootCertificates() { return {}; }

bool isTerminal(int fd) { return ::isatty(fd) == 1; }

core::Result<std::string> readLineNoEcho(int fd, const std::function<void()>& whenQuiet) {
  struct termios saved {};
  if (tcgetattr(fd, &saved) != 0) return core::fail(core::errnoText(errno));
  struct termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_lflag |= ICANON | ISIG;
  quiet.c_iflag |= ICRNL;
  EchoOffGuard guard(fd, saved);
  if (tcsetattr(fd, TCSANOW, &quiet) != 0) return core::fail("set terminal mode: " + core::errnoText(errno));
  if (whenQuiet) whenQuiet();
  return readPasswordLine(fd);
}

core::Result<fs::path> executablePath() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return core::fail("readlink /proc/self/exe: " + core::errnoText(ec.value()));
  // A replaced executable is still running from its old inode.
  std::string s = core::native::textOfPath(p);
  constexpr std::string_view kDeleted = " (deleted)";
  if (s.ends_with(kDeleted)) s.resize(s.size() - kDeleted.size());
  return core::native::pathFromText(s);
}

core::Result<int> runAndWait(const fs::path& path, const std::vector<std::string>& args) {
  std::vector<std::string> argvStore;
  argvStore.reserve(args.size() + 1);
  argvStore.push_back(core::native::textOfPath(path));
  argvStore.insert(argvStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argvStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The child is another program: it must not start with our interrupts blocked.
  posix_spawnattr_t attr;
  if (int rc = posix_spawnattr_init(&attr); rc != 0) return core::fail("spawn attributes: " + core::errnoText(rc));
  const sigset_t mask = childSignalMask();
  posix_spawnattr_setsigmask(&attr, &mask);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGXFSZ);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, argvStore.front().c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return core::fail("fork/exec " + core::native::textOfPath(path) + ": " + core::errnoText(rc));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return core::fail("wait: " + core::errnoText(errno));
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return core::fail("wait: unexpected status " + std::to_string(status));
}

core::Result<fs::path> findProgram(std::string_view name) {
  if (name.empty()) return core::fail("exec: no program named");
  if (name.find('/') != std::string_view::npos) return core::native::pathFromText(name);
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "";
  while (true) {
    const std::size_t colon = dirs.find(':');
    // An empty entry is the current directory, as the shells read $PATH.
    const std::string_view dir = dirs.substr(0, colon);
    const fs::path candidate = core::native::pathFromText(dir.empty() ? "." : dir) / core::native::pathFromText(name);
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec) && ::access(core::native::textOfPath(candidate).c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return core::fail("exec: \"" + std::string(name) + "\": executable file not found in $PATH");
}

core::Result<BrowserCommand> defaultBrowserCommand() {
#if defined(__APPLE__)
  VT_TRY_ASSIGN(fs::path program, findProgram("open"));
#else
  VT_TRY_ASSIGN(fs::path program, findProgram("xdg-open"));
#endif
  return BrowserCommand{std::move(program), {}};
}

void blockInterrupts() {
  auto& s = interruptState();
  std::lock_guard<std::mutex> lock(s.mu);
  if (!s.blocked) {
    sigemptyset(&s.waited);
    for (int sig : kInterruptSignals) {
      struct sigaction current {};
      // Started in the background with the signal ignored: keep it so.
      if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
      sigaddset(&s.waited, sig);
    }
    s.blocked = true;
    // A write to a pipe whose reader is gone fails with EPIPE instead of
    // killing the process where it stands: endOnClosedOutput then ends it
    // by the same signal, its temporary files gone first.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
  }
  pthread_sigmask(SIG_BLOCK, &s.waited, nullptr);
}

void onInterrupt(std::function<void(int)> handler) {
  blockInterrupts();
  auto& s = interruptState();
  std::lock_guard<std::mutex> lock(s.mu);
  s.handler = std::move(handler);
  startInterruptWatcher(s);
}

void leaveInterruptsDefault() {
  blockInterrupts();
  auto& s = interruptState();
  std::lock_guard<std::mutex> lock(s.mu);
  if (!s.started) pthread_sigmask(SIG_UNBLOCK, &s.waited, nullptr);
}

void beginOrderlyEnd() { detail::beginOrderlyEnd(interruptState()); }

void endOnClosedOutput() { detail::endOnClosedOutput(interruptState()); }

void watchOutputReader() {
  struct stat st {};
  if (::fstat(STDOUT_FILENO, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) return;
  try {
    std::thread([] {
      // No events asked for: poll reports only the error or hang-up of a
      // pipe or socket whose reader has gone, and sleeps until then.
      struct pollfd out {STDOUT_FILENO, 0, 0};
      while (true) {
        const int n = ::poll(&out, 1, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return;
        if ((out.revents & (POLLERR | POLLHUP)) != 0) endOnClosedOutput();
        if ((out.revents & POLLNVAL) != 0) return;
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread: the next write still finds the reader gone.
  }
}

void flushIfFree(std::FILE* stream) {
  if (ftrylockfile(stream) != 0) return;
  std::fflush(stream);
  funlockfile(stream);
}

void exitBySignal(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);
}

std::vector<std::string> utf8Arguments(int argc, char** argv) { return {argv, argv + argc}; }

// Terminals take UTF-8 and escape sequences as they are.
void prepareConsole() {}

void ignoreFileSizeSignal() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace vt::os
