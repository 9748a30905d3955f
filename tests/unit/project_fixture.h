// A throw-away project directory for detection, recipe and scanner tests.
#pragma once

#include <string_view>

#include "temp_dir.h"

namespace vt::testing {

// A fresh directory whose last path element is `name`.
class ProjectDir : public TempDir {
 public:
  explicit ProjectDir(std::string_view name = "project") : TempDir(name) {}
};

}  // namespace vt::testing
