// 16-byte UUIDs in the canonical lower-case 8-4-4-4-12 form; nil = unassigned.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"

namespace vt::core {

class Uuid {
 public:
  Uuid() = default;  // the nil UUID
  // Canonical form in either case, with braces, with "urn:uuid:", or 32 hex digits.
  [[nodiscard]] static Result<Uuid> parse(std::string_view text);
  // Version 4 from the system's cryptographic source.
  [[nodiscard]] static Uuid newV4();
  [[nodiscard]] std::string toString() const;  // lower case, 36 characters
  [[nodiscard]] bool isNil() const;
  [[nodiscard]] const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }
  friend bool operator==(const Uuid&, const Uuid&) = default;
  friend auto operator<=>(const Uuid&, const Uuid&) = default;

 private:
  std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace vt::core
