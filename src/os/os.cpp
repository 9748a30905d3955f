// POSIX side of the operating-system layer.
//
// Two pieces need care. Reading a password turns terminal echo off, so a
// Ctrl+C in the middle of it must not leave the user's shell without echo:
// while echo is off, the termination signals first restore the saved
// terminal state and then take their usual course. Interrupts for the log
// stream are turned into an ordinary call on a watcher thread through a
// self-pipe, because the work they trigger (printing, cancelling, sleeping,
// re-protecting the credential file) is not allowed in signal context.
#include "os/os.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "core/files.h"
#include "core/utf8.h"

extern char** environ;

namespace vt::os {

namespace fs = std::filesystem;

namespace {

// ---- Echo-off reading -------------------------------------------------------

constexpr int kRestoreSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

struct EchoState {
  int fd = -1;
  struct termios saved{};
};
EchoState g_echo;                       // read only by the signal handler below
volatile sig_atomic_t g_echoOff = 0;

void restoreEchoAndResignal(int sig) {
  if (g_echoOff) tcsetattr(g_echo.fd, TCSANOW, &g_echo.saved);
  g_echoOff = 0;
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
    g_echoOff = 1;
    struct sigaction sa{};
    sa.sa_handler = restoreEchoAndResignal;
    sigemptyset(&sa.sa_mask);
    for (std::size_t i = 0; i < std::size(kRestoreSignals); ++i) {
      sigaction(kRestoreSignals[i], nullptr, &previous_[i]);
      // A signal the process ignores stays ignored.
      if (previous_[i].sa_handler != SIG_IGN) sigaction(kRestoreSignals[i], &sa, nullptr);
    }
  }
  ~EchoOffGuard() {
    tcsetattr(g_echo.fd, TCSANOW, &g_echo.saved);
    g_echoOff = 0;
    for (std::size_t i = 0; i < std::size(kRestoreSignals); ++i) sigaction(kRestoreSignals[i], &previous_[i], nullptr);
  }
  EchoOffGuard(const EchoOffGuard&) = delete;
  EchoOffGuard& operator=(const EchoOffGuard&) = delete;

 private:
  struct sigaction previous_[std::size(kRestoreSignals)]{};
};

// Bytes up to a line feed; a backspace removes the last byte and carriage
// returns are dropped, as terminals in canonical mode may pass them on.
Result<std::string> readPasswordLine(int fd) {
  std::string line;
  while (true) {
    char c = 0;
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("read: " + errnoText(errno));
    }
    if (n == 0) {
      if (!line.empty()) return line;
      return fail("EOF");
    }
    switch (c) {
      case '\b':
        if (!line.empty()) line.pop_back();
        break;
      case '\n':
        return line;
      case '\r':
        break;
      default:
        line.push_back(c);
    }
  }
}

// ---- Interrupts -------------------------------------------------------------

int g_interruptPipe[2] = {-1, -1};

void onSignal(int) {
  int saved = errno;
  char b = 1;
  (void)!::write(g_interruptPipe[1], &b, 1);
  errno = saved;
}

struct InterruptState {
  std::mutex mu;
  std::function<void()> handler;
  bool started = false;
};

InterruptState& interruptState() {
  static InterruptState s;
  return s;
}

void watchInterrupts() {
  char b = 0;
  while (true) {
    ssize_t n = ::read(g_interruptPipe[0], &b, 1);
    if (n == 1) break;
    if (n < 0 && errno == EINTR) continue;
    return;  // the pipe is gone: nothing more will arrive
  }
  std::function<void()> handler;
  {
    std::lock_guard<std::mutex> lock(interruptState().mu);
    handler = interruptState().handler;
  }
  if (handler) handler();
}

bool startInterruptWatcher() {
  if (::pipe2(g_interruptPipe, O_CLOEXEC) != 0) return false;
  // The signal handler must never block on a full pipe.
  ::fcntl(g_interruptPipe[1], F_SETFL, ::fcntl(g_interruptPipe[1], F_GETFL) | O_NONBLOCK);
  struct sigaction sa{};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  std::thread(watchInterrupts).detach();
  return true;
}

}  // namespace

Result<fs::path> userConfigDir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && *xdg != '\0') return fs::path(xdg);
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return fail("neither $XDG_CONFIG_HOME nor $HOME are defined");
  return fs::path(home) / ".config";
}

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
    last = Error("machine id in " + p.string() + " is empty");
  }
  return fail(last);
}

Result<std::string> machineId() { return machineIdFrom({"/etc/machine-id", "/var/lib/dbus/machine-id"}); }

bool isTerminal(int fd) { return ::isatty(fd) == 1; }

Result<std::string> readLineNoEcho(int fd) {
  struct termios saved{};
  if (tcgetattr(fd, &saved) != 0) return fail(errnoText(errno));
  struct termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_lflag |= ICANON | ISIG;
  quiet.c_iflag |= ICRNL;
  EchoOffGuard guard(fd, saved);
  if (tcsetattr(fd, TCSANOW, &quiet) != 0) return fail("set terminal mode: " + errnoText(errno));
  return readPasswordLine(fd);
}

Result<fs::path> executablePath() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fail("readlink /proc/self/exe: " + errnoText(ec.value()));
  // A replaced executable is still running from its old inode.
  std::string s = p.string();
  constexpr std::string_view kDeleted = " (deleted)";
  if (s.ends_with(kDeleted)) s.resize(s.size() - kDeleted.size());
  return fs::path(s);
}

Result<int> runAndWait(const fs::path& path, const std::vector<std::string>& args) {
  std::vector<std::string> argvStore;
  argvStore.reserve(args.size() + 1);
  argvStore.push_back(path.string());
  argvStore.insert(argvStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argvStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return fail("fork/exec " + path.string() + ": " + errnoText(rc));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail("wait: " + errnoText(errno));
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return fail("wait: unexpected status " + std::to_string(status));
}

void onInterrupt(std::function<void()> handler) {
  auto& s = interruptState();
  std::lock_guard<std::mutex> lock(s.mu);
  s.handler = std::move(handler);
  if (!s.started) s.started = startInterruptWatcher();
}

}  // namespace vt::os
