#include "scanner/sensitive_files.h"

namespace vt::scanner {

bool isSensitiveFileName(std::string_view name) {
  return name == ".env" || name.ends_with(".pem") || name.ends_with(".key") || name == "id_rsa" ||
         name == "secrets.json";
}

}  // namespace vt::scanner
