/*
 * Derives the machine-bound key and seals and opens byte strings in the "VT_ENC:" form with
 * AES-GCM. getEncryptionKey prefers the system's machine identifier and falls back to one kept in
 * a "machine-id" file beside the credential file, created once under a lock. deriveKey turns
 * either identifier into a 32-byte key. protectBytes prepends the marker and a random 12-byte
 * nonce, and unprotectBytes splits them off again and leaves verification to the AES-GCM open.
 */
#include "auth/protect.h"

#include <cerrno>
#include <chrono>

#include "auth/config.h"
#include "core/files.h"
#include "core/native_files.h"
#include "crypto/crypto.h"
#include "os/os.h"

namespace vt::auth {

namespace fs = std::filesystem;

namespace {
constexpr std::size_t kNonceSize = 12;
}  // namespace

core::Result<fs::path> getConfigPath() { return UserConfigPath(fs::path("vantora/cli") / "nhost", ""); }

std::string deriveKey(std::string_view machineId) {
  // The final SHA-256 yields the 32 raw bytes that AES-256 needs as a key.
  std::string protectedId = crypto::hexEncode(crypto::hmacSha256(machineId, kAppIdentifier));
  return std::string(crypto::asBytes(crypto::sha256(protectedId)));
}

core::Result<std::string> storedMachineId(const fs::path& file) {
  if (auto dir = makeDirs(file.parent_path()); !dir) return core::fail(dir.error());
  fs::path lockPath = file;
  lockPath += ".lock";
  VT_TRY_ASSIGN(os::FileLock held, os::lockFile(lockPath, std::chrono::seconds(5)));
  // Any lstat outcome other than "does not exist" takes the read path, including a permission
  // error, so a new identifier is written only when the file is absent. The check runs under the
  // lock, so two processes cannot write different identifiers.
  if (core::native::FileInfo info; core::native::lstatPath(core::native::textOfPath(file), info) || errno != ENOENT)
    return os::machineIdFrom({file});
  VT_TRY_ASSIGN(std::string random, crypto::randomBytes(16));
  const std::string id = crypto::hexEncode(random);
  VT_TRY(core::writeFileAtomic(file, id + "\n", 0600));
  return id;
}

core::Result<std::string> getEncryptionKey() {
  auto id = os::machineId();
  if (!id) {
    auto config = getConfigPath();
    auto stored = config ? storedMachineId(config->parent_path() / "machine-id") : core::fail(config.error());
    if (!stored)
      return core::fail(core::Error::wrap("failed to get machine ID", core::Error("machineid: " + id.error().text())));
    id = std::move(stored);
  }
  return deriveKey(*id);
}

bool isProtected(std::string_view bytes) { return bytes.starts_with(kProtectedMarker); }

core::Result<std::string> protectBytes(std::string_view key, std::string_view plain) {
  VT_TRY_ASSIGN(std::string nonce, crypto::randomBytes(kNonceSize));
  VT_TRY_ASSIGN(std::string sealed, crypto::aesGcmSeal(key, nonce, plain));
  return std::string(kProtectedMarker) + nonce + sealed;
}

core::Result<std::string> unprotectBytes(std::string_view key, std::string_view bytes) {
  if (!isProtected(bytes)) return core::fail("not protected");
  std::string_view rest = bytes.substr(kProtectedMarker.size());
  // Anything at least 12 bytes long past the marker goes on to aesGcmOpen, which rejects a wrong
  // key or altered bytes.
  if (rest.size() < kNonceSize) return core::fail("protected file too short");
  return crypto::aesGcmOpen(key, rest.substr(0, kNonceSize), rest.substr(kNonceSize));
}

}  // namespace vt::auth
