// What the updater does differently per system: the Go-style name of the
// system in the release asset's name, and the executable's suffix.
#pragma once

#include <string>
#include <string_view>

namespace vt::update::detail {

// "linux", "darwin" or "windows".
[[nodiscard]] std::string osName();
// ".exe" on Windows, else nothing.
[[nodiscard]] std::string_view executableSuffix();

}  // namespace vt::update::detail
