// A validator's cases: a value and the error text it must give (empty:
// accepted), shared by the validators of every module.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/error.h"

namespace vt::testing {

struct ValidatorCase {
  std::string value;
  std::string error;  // empty: accepted
};

inline void checkValidator(const std::function<core::Result<void>(std::string_view)>& validator,
                           const std::vector<ValidatorCase>& cases) {
  for (const auto& c : cases) {
    auto r = validator(c.value);
    if (c.error.empty()) {
      EXPECT_TRUE(r.has_value()) << "'" << c.value << "': " << (r ? "" : r.error().text());
    } else {
      ASSERT_FALSE(r.has_value()) << "'" << c.value << "'";
      EXPECT_EQ(r.error().text(), c.error) << "'" << c.value << "'";
    }
  }
}

}  // namespace vt::testing
