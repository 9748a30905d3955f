// The Deno fallback search. It may cover a whole dependency tree, so it
// reads each ".ts" file with the bounded line reader of the project reader
// (no link out of the project) and closes it before moving on; the walk
// itself is the shared one (core/project_tree), which never enters a
// symlinked directory (no loops).
#include <string>

#include "core/native_files.h"
#include "core/project_files.h"
#include "detect/runtime/runtime.h"

namespace vt::detect::runtime {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDenoRegistry = "https://deno.land/";
// No real module comes near this; a larger ".ts" file cannot be read.
constexpr std::size_t kTsFileLimit = 64 * 1024 * 1024;

// The extension is the text from the last "." of the file name.
bool hasTsExtension(std::string_view name) {
  const auto dot = name.rfind('.');
  return dot != std::string_view::npos && name.substr(dot) == ".ts";
}

enum class FileVerdict { Found, NotFound, OpenFailed };

FileVerdict scanTsFile(const core::ProjectFiles& files, const std::string& rel) {
  core::ProjectLineReader reader(files.open(rel, kTsFileLimit));
  if (!reader.opened()) return FileVerdict::OpenFailed;
  while (auto line = reader.next()) {
    if (isDenoImportLine(*line)) return FileVerdict::Found;
  }
  return FileVerdict::NotFound;
}

}  // namespace

bool isDenoImportLine(std::string_view line) {
  const bool starts = line.starts_with("import ") || line.starts_with("export ");
  return starts && line.find(" from ") != std::string_view::npos && line.find(kDenoRegistry) != std::string_view::npos;
}

bool denoImportsFound(const fs::path& root) {
  return denoImportsIn(core::ProjectTree::walk(root, core::ProjectTree::GitDirectories::enter));
}

bool denoImportsIn(const core::ProjectTree& tree) {
  const auto& entries = tree.entries();
  if (!entries.front().isDirectory()) return false;
  const core::ProjectFiles files(tree.root());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Any entry the walk could not examine or list ends the search.
    if (tree.failure(i) != nullptr) return false;
    const core::TreeEntry& e = entries[i];
    if (e.isRoot() || e.isDirectory() || !hasTsExtension(e.name())) continue;
    if (e.kind == core::native::FileKind::symlink) {
      // Follow it to see what would be opened: a dangling one counts as a
      // failed open; a directory reads as empty.
      core::native::FileInfo info;
      if (!core::native::statPath(tree.absolute(e), info)) return false;
      if (info.kind != core::native::FileKind::regular) continue;
    } else if (e.kind != core::native::FileKind::regular) {
      continue;  // a FIFO or device: opening it could block the search forever
    }
    switch (scanTsFile(files, e.path)) {
      case FileVerdict::Found: return true;
      case FileVerdict::OpenFailed: return false;
      case FileVerdict::NotFound: break;
    }
  }
  return false;
}

}  // namespace vt::detect::runtime
