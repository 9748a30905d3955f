// The shape checks of values any module takes from the user (a domain, a
// port, an e-mail address, a password). Each error text is shown to the
// user as it stands.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/error.h"

namespace vt::core {

// Trimmed non-empty, at most 253 bytes, such labels joined by single dots.
[[nodiscard]] Result<void> validateDomain(std::string_view domain);
// 1 to 65535.
[[nodiscard]] Result<void> validatePort(std::int64_t port);
// Trimmed non-empty and shaped like local@domain.tld.
[[nodiscard]] Result<void> validateEmail(std::string_view email);
// At least 8 bytes.
[[nodiscard]] Result<void> validatePassword(std::string_view password);

}  // namespace vt::core
