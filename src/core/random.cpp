/*
 * Fills a buffer from the system random source and, only when that fails, byte by byte from
 * std::random_device.
 */
#include "core/random.h"

#include <random>

#include "core/random_source.h"

namespace vt::core {

void fillRandom(void* buf, std::size_t n) {
  auto* p = static_cast<unsigned char*>(buf);
  if (detail::systemRandom(p, n)) return;
  std::random_device rd;
  // Only the low byte of each draw is kept.
  for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(rd());
}

std::uint32_t randomU32() {
  std::uint32_t v = 0;
  fillRandom(&v, sizeof v);
  return v;
}

}  // namespace vt::core
