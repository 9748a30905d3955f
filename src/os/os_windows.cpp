// Windows side of the operating-system layer.
//
// Windows has no signals to block: a console Ctrl+C, Ctrl+Break or close
// event calls the routine registered with SetConsoleCtrlHandler on a thread
// the system starts for it. That thread is the interrupt watcher here: it
// takes the first event only and runs the installed handler as an ordinary
// call, never in an interrupted context. A later event is swallowed while
// the first handler ends the process, as a second Ctrl+C stays pending on
// POSIX. The console's echo, turned off for a password, comes back before the
// handler runs.
//
// Text crosses the Win32 API as UTF-16; everything above this file is UTF-8.
#include "os/os.h"

#include <windows.h>
// After windows.h, which these need.
#include <fcntl.h>
#include <io.h>
#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>
#include <wincrypt.h>

#include <atomic>
#include <cstdlib>
#include <cwchar>
#include <mutex>

#include "core/windows_text.h"
#include "os/file_lock.h"
#include "os/interrupt_state.h"

namespace vt::os {

namespace fs = std::filesystem;

namespace {

using core::windows::narrow;
using core::windows::widen;
using core::windows::win32Text;

HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// ---- Echo-off reading -------------------------------------------------------

struct EchoState {
  HANDLE console = INVALID_HANDLE_VALUE;
  DWORD saved = 0;
};
EchoState g_echo;
std::atomic<bool> g_echoOff{false};

void restoreEcho() {
  if (g_echoOff.exchange(false)) SetConsoleMode(g_echo.console, g_echo.saved);
}

// A backspace removes the last character; carriage returns are dropped.
core::Result<std::string> readPasswordLine(HANDLE console) {
  std::wstring line;
  while (true) {
    wchar_t c = 0;
    DWORD n = 0;
    if (!ReadConsoleW(console, &c, 1, &n, nullptr)) return core::fail("read: " + win32Text(GetLastError()));
    if (n == 0) {
      if (!line.empty()) return narrow(line);
      return core::fail("EOF");
    }
    switch (c) {
      case L'\b':
        if (!line.empty()) line.pop_back();
        break;
      case L'\n': return narrow(line);
      case L'\r': break;
      default: line.push_back(c);
    }
  }
}

// ---- Interrupts -------------------------------------------------------------

// The status of a process that the default console handler ends.
constexpr UINT kControlCExit = 0xC000013A;

struct InterruptState : detail::InterruptBase {};

// Never destroyed: a console event may arrive while the process exits.
InterruptState& interruptState() {
  static InterruptState* s = new InterruptState;
  return *s;
}

BOOL WINAPI onConsoleEvent(DWORD event) {
  int sig = 0;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: sig = kSignalInterrupt; break;
    // The console window closed: the terminal is gone, as SIGHUP says.
    case CTRL_CLOSE_EVENT: sig = kSignalHangup; break;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: sig = kSignalTerminate; break;
    default: return FALSE;
  }
  auto& s = interruptState();
  std::function<void(int)> handler;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    // Ending on its own, or already handling the first event: swallow this one.
    if (s.ending || s.handling) return TRUE;
    s.handling = true;
    handler = s.handler;
  }
  restoreEcho();
  if (handler) handler(sig);
  exitBySignal(sig);
}

std::once_flag g_ctrlHandlerOnce;

// Windows' rules for one argument of a command line, as CommandLineToArgvW
// and the C runtime split it again.
void appendQuoted(std::wstring& cmd, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    cmd += arg;
    return;
  }
  cmd += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    if (c == L'"') cmd.append(backslashes * 2 + 1, L'\\');
    else
      cmd.append(backslashes, L'\\');
    backslashes = 0;
    cmd += c;
  }
  // Before the closing quote too.
  cmd.append(backslashes * 2, L'\\');
  cmd += L'"';
}

}  // namespace

vt::core::Result<fs::path> userConfigDir() {
  PWSTR dir = nullptr;
  HRESULT hr = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &dir);
  if (SUCCEEDED(hr)) {
    fs::path p(dir);
    CoTaskMemFree(dir);
    return p;
  }
  CoTaskMemFree(dir);
  const wchar_t* appdata = _wgetenv(L"APPDATA");
  if (appdata != nullptr && *appdata != L'\0') return fs::path(appdata);
  return vt::core::fail("%AppData% is not defined");
}

std::optional<std::string> environmentVariable(std::string_view name) {
  wchar_t* block = GetEnvironmentStringsW();
  if (block == nullptr) return std::nullopt;
  std::optional<std::string> found;
  // "NAME=value" entries, each ended by a NUL, the block by an empty one;
  // the hidden per-drive entries ("=C:=C:\\x") start with "=".
  for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    const std::wstring_view text(entry);
    const std::size_t eq = text.find(L'=', 1);
    if (eq == std::wstring_view::npos || narrow(text.substr(0, eq)) != name) continue;
    found = narrow(text.substr(eq + 1));
    break;
  }
  FreeEnvironmentStringsW(block);
  return found;
}

vt::core::Result<std::string> machineId() {
  HKEY key = nullptr;
  LSTATUS rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", 0,
                             KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key);
  if (rc != ERROR_SUCCESS) return vt::core::fail(win32Text(static_cast<DWORD>(rc)));
  DWORD type = 0;
  DWORD size = 0;
  rc = RegQueryValueExW(key, L"MachineGuid", nullptr, &type, nullptr, &size);
  std::wstring value;
  if (rc == ERROR_SUCCESS && type == REG_SZ) {
    value.resize(size / sizeof(wchar_t) + 1);
    rc = RegQueryValueExW(key, L"MachineGuid", nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size);
    value.resize(size / sizeof(wchar_t));
  }
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return vt::core::fail(win32Text(static_cast<DWORD>(rc)));
  if (type != REG_SZ) return vt::core::fail("MachineGuid is not a string value");
  // The stored size counts the terminating null.
  while (!value.empty() && value.back() == L'\0') value.pop_back();
  return narrow(value);
}

bool nativeTrustStore() { return true; }

std::vector<std::string> systemRootCertificates() {
  std::vector<std::string> certs;
  HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
  if (store == nullptr) return certs;
  PCCERT_CONTEXT cert = nullptr;
  while ((cert = CertEnumCertificatesInStore(store, cert)) != nullptr) {
    certs.emplace_back(reinterpret_cast<const char*>(cert->pbCertEncoded), cert->cbCertEncoded);
  }
  CertCloseStore(store, 0);
  return certs;
}

bool isTerminal(int fd) {
  DWORD mode = 0;
  return GetConsoleMode(handleOf(fd), &mode) != 0;
}

vt::core::Result<std::string> readLineNoEcho(int fd, const std::function<void()>& whenQuiet) {
  HANDLE console = handleOf(fd);
  DWORD saved = 0;
  if (!GetConsoleMode(console, &saved)) return vt::core::fail(win32Text(GetLastError()));
  DWORD quiet = (saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT;
  g_echo.console = console;
  g_echo.saved = saved;
  g_echoOff = true;
  if (!SetConsoleMode(console, quiet)) {
    g_echoOff = false;
    return vt::core::fail("set console mode: " + win32Text(GetLastError()));
  }
  if (whenQuiet) whenQuiet();
  auto line = readPasswordLine(console);
  restoreEcho();
  return line;
}

vt::core::Result<fs::path> executablePath() {
  std::wstring buf(MAX_PATH, L'\0');
  while (true) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return vt::core::fail("GetModuleFileName: " + win32Text(GetLastError()));
    if (n < buf.size()) {
      buf.resize(n);
      return fs::path(buf);
    }
    buf.resize(buf.size() * 2);
  }
}

vt::core::Result<int> runAndWait(const fs::path& path, const std::vector<std::string>& args) {
  std::wstring cmd;
  appendQuoted(cmd, path.wstring());
  for (const auto& a : args) {
    cmd += L' ';
    appendQuoted(cmd, widen(a));
  }
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(path.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    return vt::core::fail("CreateProcess " + narrow(path.wstring()) + ": " + win32Text(GetLastError()));
  }
  CloseHandle(pi.hThread);
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD status = 0;
  BOOL ok = GetExitCodeProcess(pi.hProcess, &status);
  DWORD err = GetLastError();
  CloseHandle(pi.hProcess);
  if (!ok) return vt::core::fail("wait: " + win32Text(err));
  return static_cast<int>(status);
}

// The whole of the file's range, however long it grows.
detail::LockAttempt detail::tryLockExclusive(int fd) {
  OVERLAPPED at{};
  if (LockFileEx(handleOf(fd), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &at))
    return LockAttempt::taken;
  const DWORD error = GetLastError();
  if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return LockAttempt::busy;
  errno = vt::core::windows::errnoOf(error);
  return LockAttempt::failed;
}

void detail::unlock(int fd) {
  OVERLAPPED at{};
  (void)UnlockFileEx(handleOf(fd), 0, MAXDWORD, MAXDWORD, &at);
}

vt::core::Result<fs::path> findProgram(std::string_view name) {
  if (name.empty()) return vt::core::fail("exec: no program named");
  if (name.find_first_of("/\\:") != std::string_view::npos) return fs::path(widen(name));
  const wchar_t* path = _wgetenv(L"PATH");
  std::wstring_view dirs = path != nullptr ? path : L"";
  const std::wstring base = widen(name);
  while (!dirs.empty()) {
    const std::size_t semicolon = dirs.find(L';');
    const std::wstring_view dir = dirs.substr(0, semicolon);
    if (!dir.empty()) {
      for (const wchar_t* extension : {L"", L".exe", L".com", L".bat", L".cmd"}) {
        const fs::path candidate = fs::path(dir) / (base + extension);
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec)) return candidate;
      }
    }
    if (semicolon == std::wstring_view::npos) break;
    dirs.remove_prefix(semicolon + 1);
  }
  return vt::core::fail("exec: \"" + std::string(name) + "\": executable file not found in %PATH%");
}

vt::core::Result<BrowserCommand> defaultBrowserCommand() {
  wchar_t system[MAX_PATH + 1];
  const UINT n = GetSystemDirectoryW(system, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH) return vt::core::fail("GetSystemDirectory: " + win32Text(GetLastError()));
  return BrowserCommand{fs::path(std::wstring(system, n)) / L"cmd.exe", {"/c", "start", ""}};
}

void blockInterrupts() {
  std::call_once(g_ctrlHandlerOnce, [] { SetConsoleCtrlHandler(onConsoleEvent, TRUE); });
}

void onInterrupt(std::function<void(int)> handler) {
  blockInterrupts();
  auto& s = interruptState();
  std::lock_guard<std::mutex> lock(s.mu);
  s.handler = std::move(handler);
}

// The console handler costs no thread until an event comes, so it stays.
void leaveInterruptsDefault() {}

void beginOrderlyEnd() { detail::beginOrderlyEnd(interruptState()); }

void endOnClosedOutput() { detail::endOnClosedOutput(interruptState()); }

// A pipe's lost reader shows only to a write here: the next one ends the run.
void watchOutputReader() {}

// The C runtime has no try-lock for a stream, and waiting for a lock that a
// write blocked on a full pipe holds would keep Ctrl+C from ending the
// process: what is still buffered is left (the console itself is unbuffered).
void flushIfFree(std::FILE*) {}

void exitBySignal(int) { ExitProcess(kControlCExit); }

std::vector<std::string> utf8Arguments(int argc, char** argv) {
  int n = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (wide == nullptr) return {argv, argv + argc};
  std::vector<std::string> args;
  for (int i = 0; i < n; ++i) args.push_back(narrow(wide[i]));
  LocalFree(wide);
  return args;
}

void prepareConsole() {
  // What vt prints is the same bytes as on the other systems: the C runtime's
  // text mode would turn every "\n" into "\r\n" (and stop reading standard
  // input at a Ctrl+Z byte).
  for (FILE* stream : {stdin, stdout, stderr}) (void)_setmode(_fileno(stream), _O_BINARY);
  SetConsoleOutputCP(CP_UTF8);
  for (DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    HANDLE h = GetStdHandle(which);
    DWORD mode = 0;
    // Fails on consoles older than Windows 10 and on pipes: nothing to do there.
    if (GetConsoleMode(h, &mode)) SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
}

// Windows has no file-size signal: a write past a quota fails on its own.
void ignoreFileSizeSignal() {}

}  // namespace vt::os
