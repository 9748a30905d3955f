/*
 * Maps the DWORD-cast code to errno and formats it through core::errnoText.
 */
#include "net/os_error.h"

#include "core/files.h"
#include "core/windows_text.h"

namespace vt::net {

std::string detail::osErrorText(long code) { return core::errnoText(core::windows::errnoOf(static_cast<DWORD>(code))); }

}  // namespace vt::net
