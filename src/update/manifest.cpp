#include "update/manifest.h"

#include <chrono>

#include "core/settings.h"
#include "crypto/crypto.h"
#include "json/decode.h"
#include "json/decode_error.h"
#include "json/encode.h"
#include "json/parse.h"
#include "net/http.h"

namespace vt::update {

core::Result<UpdateManifest> decodeManifest(std::string_view body) {
  // Like a streaming decoder: only the first JSON value counts, whatever follows it.
  VT_TRY_ASSIGN(const json::Value doc, json::parseFirstRecord(body));
  if (!doc.is_object()) {
    return core::fail(json::valueTypeError(doc, "update.UpdateManifest"));
  }
  UpdateManifest m;
  VT_TRY(json::getString(doc, "version", m.Version));
  VT_TRY(json::getString(doc, "signature", m.Signature));
  VT_TRY(json::getStringMap(doc, "hashes", m.Hashes));
  return m;
}

std::string signedMessage(const UpdateManifest& manifest) {
  // Keys in byte order: "hashes" before "version"; map entries sorted.
  json::Value msg = json::Value::object();
  msg["hashes"] = manifest.Hashes ? json::objectFromMap(*manifest.Hashes) : json::Value(nullptr);
  msg["version"] = manifest.Version;
  return json::encode(msg);
}

core::Result<void> VerifyManifestWithKey(const UpdateManifest& manifest, std::string_view publicKeyBase64) {
  auto key = crypto::base64Decode(publicKeyBase64);
  if (!key || key->size() != 32) return core::fail("invalid embedded public key");
  auto signature = crypto::base64Decode(manifest.Signature);
  if (!signature || signature->size() != 64) return core::fail("invalid manifest signature format");
  if (!crypto::ed25519Verify(*key, signedMessage(manifest), *signature)) {
    return core::fail("cryptographic signature verification failed");
  }
  return {};
}

core::Result<void> VerifyManifest(const UpdateManifest& manifest) {
  return VerifyManifestWithKey(manifest, core::updatePublicKey());
}

core::Result<UpdateManifest> GetLatestManifest(const FetchLimits& limits) {
  net::Request req;
  req.method = "GET";
  req.url = core::serviceSettings().releasesUrl + "/manifest.json";
  // A check that runs before every command must not hang it: bound the
  // connect, any silence, the whole exchange and the size of what it reads.
  req.connectTimeout = std::chrono::seconds(5);
  req.stallTimeout = std::chrono::seconds(10);
  req.timeout = limits.deadline;
  const std::size_t maxBytes = limits.maxBytes;
  req.bodyLimit = [maxBytes](long) { return net::BodyLimit{maxBytes, true}; };
  req.forceStandardTransport = limits.standardTransport;
  VT_TRY_ASSIGN(auto resp, net::perform(req));
  if (resp.status != 200) return core::fail("HTTP " + std::to_string(resp.status));
  if (resp.bodyCut) return core::fail("manifest larger than " + std::to_string(maxBytes) + " bytes");
  return decodeManifest(resp.body);
}

}  // namespace vt::update
