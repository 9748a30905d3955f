// What differs between operating systems: os_posix.cpp, os_windows.cpp.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace vt::os {

// $XDG_CONFIG_HOME when non-empty, else $HOME/.config; an error when neither.
[[nodiscard]] core::Result<std::filesystem::path> userConfigDir();
// First line of /etc/machine-id, trimmed; else /var/lib/dbus/machine-id.
[[nodiscard]] core::Result<std::string> machineId();
// The first of `paths` that holds a non-empty first line, trimmed; else the
// error of the last one tried. machineId() is this over the two system files.
[[nodiscard]] core::Result<std::string> machineIdFrom(const std::vector<std::filesystem::path>& paths);
// The environment variable spelt exactly `name`, nullopt when there is none.
// Windows finds a variable by its name in any letter case ("http_proxy"
// for "HTTP_PROXY"); this does not, so a message names what the user set.
[[nodiscard]] std::optional<std::string> environmentVariable(std::string_view name);
// Is the trust store of TLS clients the operating system's own (Windows'
// ROOT store), rather than files OpenSSL finds on its default paths (POSIX)?
[[nodiscard]] bool nativeTrustStore();
// The certificates of that native store, DER-encoded; empty where there is none.
[[nodiscard]] std::vector<std::string> systemRootCertificates();
// Is this file descriptor a terminal?
[[nodiscard]] bool isTerminal(int fd);
// Read one line from the terminal on `fd` with echo off (restored after).
// `whenQuiet` runs once echo is off, before the read: a prompt shown there
// cannot be answered quickly enough to be echoed.
[[nodiscard]] core::Result<std::string> readLineNoEcho(int fd, const std::function<void()>& whenQuiet = {});
// The running executable's path (symlinks resolved).
[[nodiscard]] core::Result<std::filesystem::path> executablePath();
// Run `path` with `args` (argv[1..]), inheriting the standard streams (but
// not the blocked interrupts), and wait; the child's exit status (128+signal
// when killed).
[[nodiscard]] core::Result<int> runAndWait(const std::filesystem::path& path, const std::vector<std::string>& args);

// The program a command line names: `name` itself when it holds a directory
// separator, else the first executable file of that name in a $PATH
// directory (on Windows also with .exe, .com, .bat or .cmd added). The
// current directory is searched only when $PATH names it.
[[nodiscard]] core::Result<std::filesystem::path> findProgram(std::string_view name);
// How the user's default browser is asked to open an address here: the
// program and the arguments that go before the address (xdg-open; open on
// macOS; cmd /c start "" on Windows, whose empty title keeps the address
// from being read as one).
struct BrowserCommand {
  std::filesystem::path program;
  std::vector<std::string> leadingArgs;
};
[[nodiscard]] core::Result<BrowserCommand> defaultBrowserCommand();

// An exclusive advisory lock on the file `path` (created empty with mode 0600
// when missing), held by this object until it goes: flock on POSIX,
// LockFileEx on Windows. Other processes that lock the same file wait; the
// file itself is left in place (removing it would let two holders in).
class FileLock {
 public:
  FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileLock& operator=(FileLock&&) = delete;
  FileLock(const FileLock&) = delete;
  ~FileLock();

 private:
  friend core::Result<FileLock> lockFile(const std::filesystem::path&, std::chrono::milliseconds);
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_;
};
// Take the lock, waiting up to `timeout` for its holder; "open <path>: …"
// when the file cannot be opened, "lock <path>: timed out after <timeout>"
// when the holder keeps it.
[[nodiscard]] core::Result<FileLock> lockFile(const std::filesystem::path& path, std::chrono::milliseconds timeout);

// Interrupts: Ctrl+C (SIGINT), a termination request (SIGTERM), a closed
// terminal (SIGHUP; on Windows the console's close event), and a reader of
// standard output or error gone (a write failing with EPIPE, see
// endOnClosedOutput). What an interrupt triggers (removing temporary files,
// the log stream's "Stopped.") is not allowed in signal context, so the
// signals are blocked in every thread and one watcher thread takes them with
// sigwait; SIGPIPE is ignored, so that the failing write says so instead.

// The numbers a handler is told, POSIX's on every system.
inline constexpr int kSignalHangup = 1;
inline constexpr int kSignalInterrupt = 2;
inline constexpr int kSignalBrokenPipe = 13;
inline constexpr int kSignalTerminate = 15;

// Block SIGINT, SIGTERM and SIGHUP in the calling thread, and so in every
// thread it starts later, and ignore SIGPIPE: call it first in main, before
// any thread exists. A signal the process was started with ignored stays
// ignored. Children started by runAndWait get none of this. Idempotent.
void blockInterrupts();
// Call `handler(signal)` on the watcher thread the first time SIGINT,
// SIGTERM or SIGHUP arrives (starting the watcher, and blocking the signals
// in the calling thread, on first use), or on the writing thread for a
// closed output. Installing again replaces the handler. Only the first
// interrupt is taken: later ones stay pending, so nothing interrupts the
// handler, which is expected to end the process (when it returns, the
// process ends by the signal). A terminal whose echo readLineNoEcho turned
// off has it back before the handler runs.
void onInterrupt(std::function<void(int signal)> handler);
// A write to standard output or error found no reader (EPIPE): end as a
// closed pipe ends any program, quietly and by SIGPIPE, through the handler
// onInterrupt installed (so temporary files still go). Returns only when an
// interrupt is already being handled: the write is then just lost.
void endOnClosedOutput();
// Standard output is a pipe or socket whose reader may go while nothing is
// written (a log stream that follows an idle app): watch it, and end as
// endOnClosedOutput does the moment the reader is gone. Nothing where
// standard output is anything else, or where the system cannot watch it.
void watchOutputReader();
// Until onInterrupt is next called, SIGINT and SIGTERM take their default
// action in the calling thread: for the stretch before a command runs
// (parsing, help, --version) when there is nothing yet to clean up, so that
// no watcher thread is started for a process that ends before it needs one.
// Call it only while the calling thread is the process's only one.
void leaveInterruptsDefault();
// The process ends on its own from here (the command is done): an interrupt
// arriving now is left pending instead of racing the exit. When a handler
// is already running, waits for it to end the process and never returns.
void beginOrderlyEnd();
// Output already printed should reach its reader when an interrupt ends the
// process; a stream another thread holds (a write blocked on a full pipe) is
// left as it is.
void flushIfFree(std::FILE* stream);
// End the process as the signal's default action does, so that the parent
// sees the signal; the exit status 128+signal if that somehow fails.
[[noreturn]] void exitBySignal(int signal);

// The command line as UTF-8: argv itself on POSIX; on Windows, where argv is
// in the ANSI code page, the wide command line converted.
[[nodiscard]] std::vector<std::string> utf8Arguments(int argc, char** argv);

// Where the console must be told (Windows): show UTF-8 output as UTF-8 and
// interpret the colour escape sequences, when it can. Nothing elsewhere.
// Call it first in main.
void prepareConsole();

// A write past the file-size limit (ulimit -f) fails with "file too large"
// instead of killing the process mid-write, so the writer's clean-up runs
// and its temporary file goes. Call it first in main. Children started by
// runAndWait get the default action back.
void ignoreFileSizeSignal();

}  // namespace vt::os
