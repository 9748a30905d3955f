// Text at the Win32 boundary (included by *_windows.cpp files only): the API speaks UTF-16, the
// program UTF-8; Win32 error codes become errno values where one fits, so
// the error texts read as on the other systems.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace vt::core::windows {

[[nodiscard]] std::wstring widen(std::string_view utf8);
[[nodiscard]] std::string narrow(std::wstring_view wide);
// The system's message for a Win32 error code, without its trailing line break.
[[nodiscard]] std::string win32Text(DWORD code);
// The errno value for a Win32 error code (EIO when none fits).
[[nodiscard]] int errnoOf(DWORD code);
// errno set from GetLastError(); returns false, for `return failed();`.
bool failedWithLastError();

}  // namespace vt::core::windows
