#include "auth/protect.h"

#include "auth/config.h"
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

Result<std::string> getEncryptionKey() {
  auto id = os::machineId();
  if (!id) return fail(Error::wrap("failed to get machine ID", Error("machineid: " + id.error().text())));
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
