// The signed release manifest: fetching it, building the exact bytes the
// release tooling signs, and verifying the Ed25519 signature over them.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace vt::update {

struct UpdateManifest {
  std::string Version;
  // Asset name -> lower-case hex SHA-256. Absent (or JSON null) is not the
  // same as empty: it signs as null.
  std::optional<std::map<std::string, std::string>> Hashes;
  std::string Signature;
};

// How long and how much the manifest request may take: it runs before every
// command, so a release host that drips or floods must not hang the command.
struct FetchLimits {
  bool standardTransport = false;             // the pre-command check runs before pinning
  std::chrono::milliseconds deadline{15000};  // the whole exchange, body included
  std::size_t maxBytes = std::size_t{1} << 20;
};

// Decode the first JSON value of a manifest body.
[[nodiscard]] core::Result<UpdateManifest> decodeManifest(std::string_view body);

// GET <release host>/manifest.json; status must be exactly 200. A body
// longer than `limits.maxBytes` fails with "manifest larger than N bytes".
[[nodiscard]] core::Result<UpdateManifest> GetLatestManifest(const FetchLimits& limits = {});

// The compact JSON of {"hashes":…,"version":…} that the signature covers.
[[nodiscard]] std::string signedMessage(const UpdateManifest& manifest);

// Check the manifest's signature against the built-in release key (or the
// given base64 key, for tests).
[[nodiscard]] core::Result<void> VerifyManifest(const UpdateManifest& manifest);
[[nodiscard]] core::Result<void> VerifyManifestWithKey(const UpdateManifest& manifest,
                                                       std::string_view publicKeyBase64);

}  // namespace vt::update
