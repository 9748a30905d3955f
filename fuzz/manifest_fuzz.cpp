// links: update
// dict: json
// The release manifest body: decoded, the signed message built from it and
// the signature checked against a key.
#include "fuzz_support.h"
#include "update/manifest.h"

namespace {
// Any valid Ed25519 public key will do: no input is expected to verify.
constexpr std::string_view kKey = "OmV5rNtdoRky8EdU6oo7g/XWYebb3IXO+P+2Z7UhqXU=";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto manifest = vt::update::decodeManifest(vt::fuzz::asText(data, size));
  if (!manifest) return 0;
  (void)vt::update::signedMessage(*manifest);
  (void)vt::update::VerifyManifestWithKey(*manifest, kKey);
  return 0;
}
