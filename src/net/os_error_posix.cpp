/*
 * Narrows the code to int and reads it through core::errnoText.
 */
#include "net/os_error.h"

#include "core/files.h"

namespace vt::net {

std::string detail::osErrorText(long code) { return core::errnoText(static_cast<int>(code)); }

}  // namespace vt::net
