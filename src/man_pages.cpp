// Writes vt's manual pages (vt.1, vt-deploy.1, ...) into a directory, from
// the command tree vt itself runs: the `man` build target. A program of its
// own rather than a hidden vt flag, so the shipped binary keeps no entry
// point that only the build uses.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "cli/command.h"
#include "commands/standard_context.h"
#include "commands/tree.h"
#include "core/files.h"
#include "core/native_files.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argc > 0 ? argv[0] : "vt-man-pages");
    return 2;
  }
  const std::filesystem::path dir = vt::core::native::pathFromText(argv[1]);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "%s: %s\n", argv[1], ec.message().c_str());
    return 1;
  }
  vt::commands::StandardContext standard;
  auto root = vt::commands::buildCommandTree(standard.context);
  vt::cli::installDefaultCommands(*root);
  for (const auto& page : vt::cli::manPages(*root)) {
    if (auto written = vt::core::writeFileAtomic(dir / page.fileName, page.text, 0644); !written) {
      std::fprintf(stderr, "%s\n", written.error().text().c_str());
      return 1;
    }
  }
  return 0;
}
