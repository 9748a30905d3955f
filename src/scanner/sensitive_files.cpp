#include "scanner/sensitive_files.h"

#include <string>

#include "core/native_files.h"

namespace vt::scanner {

bool isSensitiveFileName(std::string_view baseName) {
  std::string folded;
  std::string_view name = baseName;
  if constexpr (native::kNamesIgnoreCase) {
    folded = native::asciiLower(baseName);
    name = folded;
  }
  return name == ".env" || name.ends_with(".pem") || name.ends_with(".key") || name == "id_rsa" ||
         name == "secrets.json";
}

}  // namespace vt::scanner
