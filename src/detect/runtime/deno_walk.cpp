// The Deno fallback walk. It may cover a whole dependency tree, so it keeps
// only the sorted names of the directories on the current path in memory,
// never follows a symlinked directory (no loops), reads each ".ts" file with
// the bounded line reader of the project reader (no link out of the project)
// and closes it before moving on.
#include <algorithm>
#include <string>
#include <vector>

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
bool hasTsExtension(const std::string& name) {
  const auto dot = name.rfind('.');
  return dot != std::string::npos && std::string_view(name).substr(dot) == ".ts";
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

struct Frame {
  fs::path dir;
  std::string rel;                 // "/"-separated, "" for the root
  std::vector<std::string> names;  // entry names, byte order
  std::size_t next = 0;
};

// The entry names of `dir` in byte order; false when it cannot be listed.
bool listSorted(const fs::path& dir, std::vector<std::string>& names) {
  auto listed = core::native::listDirectory(core::native::textOfPath(dir));
  if (!listed) return false;
  names = std::move(*listed);
  return true;
}

}  // namespace

bool isDenoImportLine(std::string_view line) {
  const bool starts = line.starts_with("import ") || line.starts_with("export ");
  return starts && line.find(" from ") != std::string_view::npos && line.find(kDenoRegistry) != std::string_view::npos;
}

bool denoImportsFound(const fs::path& root) {
  core::native::FileInfo info;
  if (!core::native::statPath(core::native::textOfPath(root), info) || info.kind != core::native::FileKind::directory)
    return false;
  const core::ProjectFiles files(root);
  std::vector<Frame> stack;
  stack.push_back({root, {}, {}, 0});
  if (!listSorted(root, stack.back().names)) return false;

  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.names.size()) {
      stack.pop_back();
      continue;
    }
    const std::string& name = top.names[top.next++];
    fs::path path = top.dir / core::native::pathFromText(name);
    std::string rel = top.rel.empty() ? name : top.rel + "/" + name;
    const std::string text = core::native::textOfPath(path);
    // The entry itself: a link (a junction on Windows too) is never entered.
    if (!core::native::lstatPath(text, info)) return false;
    if (info.kind == core::native::FileKind::directory) {
      Frame child{std::move(path), std::move(rel), {}, 0};
      if (!listSorted(child.dir, child.names)) return false;
      stack.push_back(std::move(child));
      continue;
    }
    if (!hasTsExtension(name)) continue;
    // Follow a symlink to see what would be opened: a dangling one counts as
    // a failed open; a directory reads as empty; a FIFO or device is skipped
    // because opening it could block the walk forever.
    if (!core::native::statPath(text, info)) return false;
    if (info.kind != core::native::FileKind::regular) continue;
    switch (scanTsFile(files, rel)) {
      case FileVerdict::Found: return true;
      case FileVerdict::OpenFailed: return false;
      case FileVerdict::NotFound: break;
    }
  }
  return false;
}

}  // namespace vt::detect::runtime
