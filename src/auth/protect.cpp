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

Result<fs::path> getConfigPath() { return UserConfigPath(fs::path("vantora/cli") / "nhost", ""); }

std::string deriveKey(std::string_view machineId) {
  std::string protectedId = crypto::hexEncode(crypto::hmacSha256(machineId, kAppIdentifier));
  return std::string(crypto::asBytes(crypto::sha256(protectedId)));
}

Result<std::string> storedMachineId(const fs::path& file) {
  if (auto dir = makeDirs(file.parent_path()); !dir) return fail(dir.error());
  fs::path lockPath = file;
  lockPath += ".lock";
  VT_TRY_ASSIGN(os::FileLock held, os::lockFile(lockPath, std::chrono::seconds(5)));
  if (native::FileInfo info; native::lstatPath(native::textOfPath(file), info) || errno != ENOENT)
    return os::machineIdFrom({file});
  VT_TRY_ASSIGN(std::string random, crypto::randomBytes(16));
  const std::string id = crypto::hexEncode(random);
  VT_TRY(writeFileAtomic(file, id + "\n", 0600));
  return id;
}

Result<std::string> getEncryptionKey() {
  auto id = os::machineId();
  if (!id) {
    auto config = getConfigPath();
    auto stored = config ? storedMachineId(config->parent_path() / "machine-id") : fail(config.error());
    if (!stored) return fail(Error::wrap("failed to get machine ID", Error("machineid: " + id.error().text())));
    id = std::move(stored);
  }
  return deriveKey(*id);
}

bool isProtected(std::string_view bytes) { return bytes.starts_with(kProtectedMarker); }

Result<std::string> protectBytes(std::string_view key, std::string_view plain) {
  VT_TRY_ASSIGN(std::string nonce, crypto::randomBytes(kNonceSize));
  VT_TRY_ASSIGN(std::string sealed, crypto::aesGcmSeal(key, nonce, plain));
  return std::string(kProtectedMarker) + nonce + sealed;
}

Result<std::string> unprotectBytes(std::string_view key, std::string_view bytes) {
  if (!isProtected(bytes)) return fail("not protected");
  std::string_view rest = bytes.substr(kProtectedMarker.size());
  if (rest.size() < kNonceSize) return fail("protected file too short");
  return crypto::aesGcmOpen(key, rest.substr(0, kNonceSize), rest.substr(kNonceSize));
}

}  // namespace vt::auth
