#include "detect/fs.h"

#include <system_error>

#include "core/project_files.h"

namespace vt::detect {

namespace fs = std::filesystem;

bool fileExists(const fs::path& path) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  return !ec && fs::exists(st) && !fs::is_directory(st);
}

bool pathExists(const fs::path& path) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  return !ec && fs::exists(st);
}

bool dirExists(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec) && !ec;
}

std::string readText(const fs::path& dir, std::string_view name) {
  auto text = ProjectFiles(dir).readWhole(name, kMarkerFileLimit);
  return text ? std::move(*text) : std::string();
}

bool containsQuoted(std::string_view text, std::string_view word) {
  std::string needle;
  needle.reserve(word.size() + 2);
  needle.append(1, '"').append(word).append(1, '"');
  return text.find(needle) != std::string_view::npos;
}

}  // namespace vt::detect
