// Bytes from the kernel's cryptographic random source, for the few places in
// core that need unpredictable values (UUIDs, temporary file names). Core
// keeps off OpenSSL so that it stays free of the crypto module.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vt::core {

// Fill `buf` with `n` random bytes (getrandom(2), falling back to
// /dev/urandom). Never fails: the last resort is std::random_device.
void fillRandom(void* buf, std::size_t n);

// One random 32-bit number.
[[nodiscard]] std::uint32_t randomU32();

}  // namespace vt::core
