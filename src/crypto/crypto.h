// Cryptography over OpenSSL EVP: digests, MACs, AEAD, signatures, encodings.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"

namespace vt::crypto {

using Digest = std::array<std::uint8_t, 32>;

// Incremental SHA-256 for streaming work.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(std::string_view data);
  [[nodiscard]] Digest finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

[[nodiscard]] Digest sha256(std::string_view data);
[[nodiscard]] Digest hmacSha256(std::string_view key, std::string_view data);

// AES-256-GCM with a 12-byte nonce; the result of seal is ciphertext||tag.
[[nodiscard]] core::Result<std::string> aesGcmSeal(std::string_view key32, std::string_view nonce12,
                                                   std::string_view plaintext);
[[nodiscard]] core::Result<std::string> aesGcmOpen(std::string_view key32, std::string_view nonce12,
                                                   std::string_view sealed);

// Ed25519 verification with a 32-byte raw public key.
[[nodiscard]] bool ed25519Verify(std::string_view publicKey32, std::string_view message, std::string_view signature64);

// Standard base64 with padding.
[[nodiscard]] std::string base64Encode(std::string_view data);
[[nodiscard]] core::Result<std::string> base64Decode(std::string_view text);
// Lower-case hexadecimal.
[[nodiscard]] std::string hexEncode(std::string_view data);
[[nodiscard]] std::string hexEncode(const Digest& d);
[[nodiscard]] core::Result<std::string> hexDecode(std::string_view text);

// Bytes from the system's cryptographic random source.
[[nodiscard]] core::Result<std::string> randomBytes(std::size_t n);

[[nodiscard]] inline std::string_view asBytes(const Digest& d) {
  return {reinterpret_cast<const char*>(d.data()), d.size()};
}

}  // namespace vt::crypto
