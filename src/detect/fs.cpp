/*
 * Turns native stat calls and the project-file reader into yes/no and text answers. Every failure
 * to stat or read becomes false or "".
 */
#include "detect/fs.h"

#include "core/native_files.h"
#include "core/project_files.h"

namespace vt::detect {

namespace fs = std::filesystem;

bool fileExists(const fs::path& path) {
  core::native::FileInfo info;
  // Only directories are excluded, so any other kind that stat reports, such as a FIFO, counts as
  // a file here.
  return core::native::statPath(core::native::textOfPath(path), info) && info.kind != core::native::FileKind::directory;
}

bool pathExists(const fs::path& path) {
  core::native::FileInfo info;
  return core::native::statPath(core::native::textOfPath(path), info);
}

bool dirExists(const fs::path& path) {
  core::native::FileInfo info;
  return core::native::statPath(core::native::textOfPath(path), info) && info.kind == core::native::FileKind::directory;
}

std::string readText(const fs::path& dir, std::string_view name) {
  // A fresh ProjectFiles is built for each call, so nothing is cached between reads.
  auto text = core::ProjectFiles(dir).readWhole(name, kMarkerFileLimit);
  return text ? std::move(*text) : std::string();
}

bool containsQuoted(std::string_view text, std::string_view word) {
  std::string needle;
  needle.reserve(word.size() + 2);
  // For the word express the needle is "express" with its double quotes.
  needle.append(1, '"').append(word).append(1, '"');
  return text.find(needle) != std::string_view::npos;
}

}  // namespace vt::detect
