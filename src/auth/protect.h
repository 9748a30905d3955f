// Protection of the credential file at rest: sealed with a key bound to
// this machine, and opened in memory only (auth/config.h, AtRest) — the
// tokens are never on disk in the clear, not even while a command runs.
//
// Protected form: "VT_ENC:" | 12-byte nonce | AES-256-GCM ciphertext | tag.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"

namespace vt::auth {

// The file-protection key's application identifier (kept across releases:
// files protected by earlier runs must stay readable).
inline constexpr std::string_view kAppIdentifier = "vantora-cli";
inline constexpr std::string_view kProtectedMarker = "VT_ENC:";

// The credential file: "vantora/cli/nhost/config.json" in the per-user
// configuration directory (the directory is created).
[[nodiscard]] core::Result<std::filesystem::path> getConfigPath();

// SHA-256 of the lower-case hex HMAC-SHA256(machineId, kAppIdentifier).
[[nodiscard]] std::string deriveKey(std::string_view machineId);
// The key of this machine. Where the system has no machine identifier (a
// container, a minimal root), the one kept beside the credential file
// stands in for it (storedMachineId), so the tokens are sealed there too;
// "failed to get machine ID: machineid: ..." when neither can be had.
[[nodiscard]] core::Result<std::string> getEncryptionKey();
// The first line of `file`, trimmed; when the file is missing, a random
// identifier (32 lower-case hex digits) written there first, mode 0600.
// Processes that start at once agree on one (a lock file beside it).
[[nodiscard]] core::Result<std::string> storedMachineId(const std::filesystem::path& file);

// At least the marker's length and starting with it.
[[nodiscard]] bool isProtected(std::string_view bytes);
// The protected form of `plain` with a fresh nonce.
[[nodiscard]] core::Result<std::string> protectBytes(std::string_view key, std::string_view plain);
// The plain bytes of a protected file; an error when it does not verify.
[[nodiscard]] core::Result<std::string> unprotectBytes(std::string_view key, std::string_view bytes);

}  // namespace vt::auth
