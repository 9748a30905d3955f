#include "core/native_files.h"

#include <windows.h>
// After windows.h, which these need.
#include <io.h>
#include <sys/stat.h>
#include <winioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "core/files.h"
#include "core/windows_text.h"

namespace vt::core::native {

namespace {

using windows::failedWithLastError;
using windows::narrow;
using windows::widen;

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kEpochOffset = 116444736000000000LL;

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// `rest` below `root` ("\\?\C:\" or "\\?\UNC\server\share\") with "." and
// ".." applied and "/" read as "\", as the long form wants it.
std::wstring collapsed(std::wstring root, std::wstring_view rest) {
  std::vector<std::wstring_view> parts;
  while (!rest.empty()) {
    std::size_t end = 0;
    while (end < rest.size() && !isSeparator(rest[end])) ++end;
    const std::wstring_view part = rest.substr(0, end);
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
    if (part.empty() || part == L".") continue;
    if (part == L"..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) root += L'\\';
    root += parts[i];
  }
  return root;
}

// The form every call below hands to Windows: the long form "\\?\C:\..." (or
// "\\?\UNC\server\share\..."), which is not held to 260 characters whatever
// the system's setting, and in which a name such as "CON" or "nul.txt" is
// the file of that name, never a device. A relative path is taken from the
// current directory first; a path already in a long or device form, and
// one relative to a drive's own current directory ("C:x", "\x"), are left
// to Windows as they are.
std::wstring systemPath(std::string_view utf8) {
  std::wstring wide = widen(utf8);
  if (wide.empty() || wide.starts_with(L"\\\\?\\") || wide.starts_with(L"\\\\.\\")) return wide;
  const bool drive = wide.size() >= 3 && wide[1] == L':' && isSeparator(wide[2]);
  const bool unc = wide.size() >= 3 && isSeparator(wide[0]) && isSeparator(wide[1]);
  if (drive) return collapsed(L"\\\\?\\" + wide.substr(0, 2) + L"\\", std::wstring_view(wide).substr(3));
  if (unc) {
    // \\server\share is the root: ".." never climbs above it.
    std::wstring_view rest = std::wstring_view(wide).substr(2);
    std::wstring root = L"\\\\?\\UNC\\";
    for (int part = 0; part < 2 && !rest.empty(); ++part) {
      std::size_t end = 0;
      while (end < rest.size() && !isSeparator(rest[end])) ++end;
      root.append(rest.substr(0, end));
      root += L'\\';
      rest.remove_prefix(end < rest.size() ? end + 1 : end);
    }
    return collapsed(std::move(root), rest);
  }
  if (!wide.empty() && (isSeparator(wide[0]) || (wide.size() >= 2 && wide[1] == L':'))) return wide;
  const DWORD n = GetCurrentDirectoryW(0, nullptr);
  std::wstring cwd(n, L'\0');
  const DWORD got = n == 0 ? 0 : GetCurrentDirectoryW(n, cwd.data());
  if (got == 0 || got >= n) return wide;
  cwd.resize(got);
  if (!cwd.empty() && !isSeparator(cwd.back())) cwd += L'\\';
  return systemPath(narrow(cwd + wide));
}

std::int64_t roundedSeconds(const FILETIME& t) {
  const std::int64_t ticks =
      static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) - kEpochOffset;
  return ticks / 10000000 + (ticks % 10000000 >= 5000000 ? 1 : 0);
}

// `attributes` has FILE_ATTRIBUTE_REPARSE_POINT only for a link (a symbolic
// link or a junction): other reparse points (cloud-file placeholders,
// deduplicated files) are what their other attributes say.
void fill(DWORD attributes, DWORD sizeHigh, DWORD sizeLow, const FILETIME& written, FileInfo& info) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    info.kind = FileKind::symlink;
    info.mode = 0777;
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    info.kind = FileKind::directory;
    info.mode = 0777;
  } else {
    info.kind = FileKind::regular;
    info.mode = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
  }
  info.size = info.kind == FileKind::regular ? (static_cast<std::uint64_t>(sizeHigh) << 32) | sizeLow : 0;
  info.mtime = roundedSeconds(written);
}

bool fillFromHandle(HANDLE h, FileInfo& info) {
  BY_HANDLE_FILE_INFORMATION fi{};
  if (!GetFileInformationByHandle(h, &fi)) return failedWithLastError();
  // The handle is the file a link leads to: no reparse point left to report.
  fill(fi.dwFileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_REPARSE_POINT), fi.nFileSizeHigh, fi.nFileSizeLow,
       fi.ftLastWriteTime, info);
  if (GetFileType(h) != FILE_TYPE_DISK) info.kind = FileKind::other;
  return true;
}

// An entry named like a device ("CON", "nul.txt") is a file only in the
// long form; every other program opens the device by that name. It is kept
// out as a special file is.
void refuseDeviceName(std::string_view path, FileInfo& info) {
  const std::size_t slash = path.find_last_of("/\\");
  if (isDeviceName(slash == std::string_view::npos ? path : path.substr(slash + 1))) info.kind = FileKind::deviceName;
}

struct HandleCloser {
  void operator()(HANDLE h) const {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// A handle for reading attributes (directories too), following links or not.
UniqueHandle openForQuery(const std::string& path, bool followLinks) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  HANDLE h = CreateFileW(systemPath(path).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, flags,
                         nullptr);
  return UniqueHandle(h == INVALID_HANDLE_VALUE ? nullptr : h);
}

std::string forwardSlashes(std::string s) {
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

// The two link forms of the reparse data (ntifs.h, which mingw-w64's
// user-mode headers leave out): a symbolic link's has flags, a junction's
// (a mount point) has not.
struct ReparseHeader {
  ULONG tag;
  USHORT dataLength;
  USHORT reserved;
  USHORT substituteNameOffset;
  USHORT substituteNameLength;
  USHORT printNameOffset;
  USHORT printNameLength;
};
constexpr ULONG kSymlinkRelative = 1;

}  // namespace

bool isLinkTag(unsigned long tag) { return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT; }

std::optional<std::string> linkTextOfReparseData(std::string_view data) {
  ReparseHeader h{};
  if (data.size() < sizeof h) return std::nullopt;
  std::memcpy(&h, data.data(), sizeof h);
  std::string_view names = data.substr(sizeof h);
  bool relative = false;
  if (h.tag == IO_REPARSE_TAG_SYMLINK) {
    ULONG flags = 0;
    if (names.size() < sizeof flags) return std::nullopt;
    std::memcpy(&flags, names.data(), sizeof flags);
    names.remove_prefix(sizeof flags);
    relative = (flags & kSymlinkRelative) != 0;
  } else if (h.tag != IO_REPARSE_TAG_MOUNT_POINT) {
    return std::nullopt;
  }
  auto name = [&](USHORT offset, USHORT length) -> std::optional<std::wstring> {
    if (offset % sizeof(WCHAR) != 0 || length % sizeof(WCHAR) != 0 || offset > names.size() ||
        length > names.size() - offset)
      return std::nullopt;
    std::wstring wide(length / sizeof(WCHAR), L'\0');
    std::memcpy(wide.data(), names.data() + offset, length);
    return wide;
  };
  const auto substitute = name(h.substituteNameOffset, h.substituteNameLength);
  const auto print = name(h.printNameOffset, h.printNameLength);
  if (!substitute || !print) return std::nullopt;
  // A symbolic link reads as the text it was made with; a junction leads
  // where its substitute name says, in the NT form "\??\C:\x".
  std::wstring target = h.tag == IO_REPARSE_TAG_SYMLINK && !print->empty() ? *print : *substitute;
  if (h.tag == IO_REPARSE_TAG_MOUNT_POINT || target.starts_with(L"\\??\\")) {
    if (target.starts_with(L"\\??\\UNC\\")) {
      target.replace(0, 8, L"\\\\");
    } else if (target.starts_with(L"\\??\\")) {
      target.erase(0, 4);
    }
  }
  if (target.empty()) return std::nullopt;
  std::string out = forwardSlashes(narrow(target));
  // An absolute target keeps its drive; the archive checks reject it as absolute.
  if (!relative && !out.starts_with('/')) out.insert(0, "/");
  return out;
}

// CreateFileW rather than _wopen: the file shares deletion, so removing it
// while it is open works as on POSIX (an interrupt deletes a download that is
// still being written), and a directory is told apart from a denied file.
int openPath(const std::string& path, int flags, unsigned mode) {
  const std::wstring wide = systemPath(path);
  const int accessMode = flags & (O_RDONLY | O_WRONLY | O_RDWR);
  DWORD access = accessMode == O_WRONLY ? GENERIC_WRITE : accessMode == O_RDWR ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  if ((flags & O_CREAT) != 0) {
    disposition = (flags & O_EXCL) != 0 ? CREATE_NEW : (flags & O_TRUNC) != 0 ? CREATE_ALWAYS : OPEN_ALWAYS;
  } else if ((flags & O_TRUNC) != 0) {
    disposition = TRUNCATE_EXISTING;
  }
  const DWORD attributes = (flags & O_CREAT) != 0 && (mode & 0200) == 0 ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
  SECURITY_ATTRIBUTES notInherited{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  HANDLE h = CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &notInherited,
                         disposition, attributes, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    errno = windows::errnoOf(error);
    // Windows opens no directory this way and calls that "access denied":
    // say what it is, as a read of one does elsewhere.
    if (error == ERROR_ACCESS_DENIED) {
      const DWORD found = GetFileAttributesW(wide.c_str());
      if (found != INVALID_FILE_ATTRIBUTES && (found & FILE_ATTRIBUTE_DIRECTORY) != 0) errno = EISDIR;
    }
    return -1;
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), (flags & O_APPEND) | (accessMode == O_RDONLY ? O_RDONLY : 0) | O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    errno = EMFILE;
  }
  return fd;
}

bool statPath(const std::string& path, FileInfo& info) {
  UniqueHandle h = openForQuery(path, true);
  if (!h) return failedWithLastError();
  if (!fillFromHandle(h.get(), info)) return false;
  refuseDeviceName(path, info);
  return true;
}

bool lstatPath(const std::string& path, FileInfo& info) {
  const std::wstring wide = systemPath(path);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) return failedWithLastError();
  DWORD attributes = data.dwFileAttributes;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    // The reparse tag comes with the directory entry.
    WIN32_FIND_DATAW found{};
    HANDLE h = FindFirstFileW(wide.c_str(), &found);
    const bool link = h != INVALID_HANDLE_VALUE && isLinkTag(found.dwReserved0);
    if (h != INVALID_HANDLE_VALUE) FindClose(h);
    if (!link) attributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_REPARSE_POINT);
  }
  fill(attributes, data.nFileSizeHigh, data.nFileSizeLow, data.ftLastWriteTime, info);
  refuseDeviceName(path, info);
  return true;
}

bool statDescriptor(int fd, FileInfo& info) {
  const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return false;
  }
  return fillFromHandle(h, info);
}

// The full path of `path` when none of its components is a link (there is
// then nothing to resolve): what realPath answers where the system's own
// answer stops at 260 characters (Wine's GetFinalPathNameByHandleW).
bool linkFreeFullPath(const std::string& path, std::wstring& full) {
  const std::wstring wide = systemPath(path);
  if (!wide.starts_with(L"\\\\?\\")) return false;
  std::size_t at = wide.find(L'\\', wide.starts_with(L"\\\\?\\UNC\\") ? 8 : 4);
  while (at != std::wstring::npos) {
    at = wide.find(L'\\', at + 1);
    const std::wstring prefix = wide.substr(0, at);
    const DWORD attributes = GetFileAttributesW(prefix.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      WIN32_FIND_DATAW found{};
      HANDLE h = FindFirstFileW(prefix.c_str(), &found);
      if (h == INVALID_HANDLE_VALUE) return false;
      FindClose(h);
      if (isLinkTag(found.dwReserved0)) return false;
    }
  }
  full = wide;
  return true;
}

bool realPath(const std::string& path, std::string& resolved) {
  UniqueHandle h = openForQuery(path, true);
  if (!h) return failedWithLastError();
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(h.get(), buf.data(), static_cast<DWORD>(buf.size()), FILE_NAME_NORMALIZED);
    if (n == 0) {
      const DWORD error = GetLastError();
      if (!linkFreeFullPath(path, buf)) {
        errno = windows::errnoOf(error);
        return false;
      }
      break;
    }
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    buf.resize(n);
  }
  std::wstring_view w = buf;
  if (w.starts_with(L"\\\\?\\UNC\\")) {
    resolved = "//" + forwardSlashes(narrow(w.substr(8)));
  } else {
    if (w.starts_with(L"\\\\?\\")) w.remove_prefix(4);
    resolved = forwardSlashes(narrow(w));
  }
  return true;
}

bool readLink(const std::string& path, std::string& text) {
  HANDLE raw = CreateFileW(systemPath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (raw == INVALID_HANDLE_VALUE) return failedWithLastError();
  const UniqueHandle h(raw);
  std::string buf(MAXIMUM_REPARSE_DATA_BUFFER_SIZE, '\0');
  DWORD got = 0;
  if (!DeviceIoControl(h.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, buf.data(), static_cast<DWORD>(buf.size()), &got,
                       nullptr))
    return failedWithLastError();
  auto link = linkTextOfReparseData(std::string_view(buf.data(), got));
  if (!link) {
    errno = EINVAL;  // another kind of reparse point (a cloud placeholder): not a link
    return false;
  }
  text = std::move(*link);
  return true;
}

bool changeMode(const std::string& path, unsigned mode) {
  return ::_wchmod(systemPath(path).c_str(), (mode & 0200) != 0 ? (_S_IREAD | _S_IWRITE) : _S_IREAD) == 0;
}

std::FILE* openStream(const std::string& path, const char* mode) {
  // Through openPath, for its sharing: only the modes vt uses.
  const std::string_view m = mode;
  int flags = O_RDONLY;
  if (m.starts_with('w')) flags = O_WRONLY | O_CREAT | O_TRUNC;
  if (m.starts_with('a')) flags = O_WRONLY | O_CREAT | O_APPEND;
  if (m.find('+') != std::string_view::npos) flags = (flags & ~O_WRONLY) | O_RDWR;
  const int fd = openPath(path, flags, 0666);
  if (fd < 0) return nullptr;
  std::FILE* stream = ::_fdopen(fd, mode);
  if (stream == nullptr) ::_close(fd);
  return stream;
}

bool removeFile(const std::string& path) { return ::_wunlink(systemPath(path).c_str()) == 0; }

bool renamePath(const std::string& from, const std::string& to) {
  const std::wstring source = systemPath(from), target = systemPath(to);
  // A target that another process has open at this moment (a second vt
  // reading the credential file) cannot be replaced on Windows; readers hold
  // it briefly, so try again for a while, as git for Windows does.
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    const DWORD error = GetLastError();
    if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || attempt == 100) break;
    Sleep(attempt < 10 ? 1 : 10);
  }
  return failedWithLastError();
}

bool makeDirectory(const std::string& path, unsigned) {
  if (!CreateDirectoryW(systemPath(path).c_str(), nullptr)) return failedWithLastError();
  return true;
}

Result<std::vector<std::string>> listDirectory(const std::string& path) {
  WIN32_FIND_DATAW found{};
  std::wstring pattern = systemPath(path);
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  HANDLE h = FindFirstFileW(pattern.c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) {
    (void)failedWithLastError();
    return fail(pathError("open", path, errno));
  }
  std::vector<std::string> names;
  for (;;) {
    const std::wstring_view n = found.cFileName;
    if (n != L"." && n != L"..") names.push_back(narrow(n));
    if (!FindNextFileW(h, &found)) break;
  }
  const DWORD end = GetLastError();
  FindClose(h);
  if (end != ERROR_NO_MORE_FILES) return fail(pathError("readdirent", path, windows::errnoOf(end)));
  std::sort(names.begin(), names.end());
  return names;
}

Result<std::vector<DirEntry>> listDirectoryEntries(const std::string& path) {
  // The kind is left to lstatPath: it also knows the names of devices.
  VT_TRY_ASSIGN(std::vector<std::string> names, listDirectory(path));
  std::vector<DirEntry> entries;
  entries.reserve(names.size());
  for (std::string& name : names) entries.push_back(DirEntry{std::move(name), std::nullopt});
  return entries;
}

std::filesystem::path pathFromText(std::string_view utf8) { return std::filesystem::path(widen(utf8)); }

std::string textOfPath(const std::filesystem::path& path) { return narrow(path.native()); }

}  // namespace vt::core::native
