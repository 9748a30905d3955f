// The file calls of core/files that differ between systems: Windows has no
// descriptor chmod, no directory sync, its own temporary directory and no
// C library texts for the network errno values.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace vt::core::detail {

// 0, or -1 and errno.
[[nodiscard]] int chmodOpen(int fd, const std::filesystem::path& path, unsigned mode);
[[nodiscard]] int syncFd(int fd);
[[nodiscard]] int truncateFd(int fd, std::size_t size);
// Makes a rename in `dir` durable where the system can; a failure here loses
// nothing already written.
void syncDirectory(const std::filesystem::path& dir);

// The temporary directory the system names itself (Windows), or nothing:
// then $TMPDIR or /tmp.
[[nodiscard]] std::optional<std::filesystem::path> systemTempDirectory();

// The C library's text for errno value `err`.
[[nodiscard]] std::string systemErrorText(int err);

}  // namespace vt::core::detail
