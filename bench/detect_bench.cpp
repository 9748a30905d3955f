// Analyze over a large project without any marker file, so the Deno
// fallback walks everything, node_modules included. Items are files walked.
//   detect_bench [--tree-scale=N]  (N=1: 1 000 project files + 5 000 in
//   node_modules; the default 10 gives 10 000 + 50 000)
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>

#include "detect/detection.h"

namespace {

namespace fs = std::filesystem;

// Multiplier for the tree built by buildTree; main sets it from --tree-scale=N before any
// benchmark runs.
int treeScale = 10;

void writeFile(const fs::path& p, std::string_view text) {
  std::ofstream out(p, std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// 100*scale project files (a fifth ".ts") in 10-file folders, and
// node_modules with 500*scale packages of 10 files (half ".d.ts").
std::size_t buildTree(const fs::path& root, int scale) {
  const std::string tsBody =
      "import { helper } from \"./helper\";\n"
      "export function run(input: string): string {\n  return helper(input).trim();\n}\n";
  // At scale 1 this comes to 100 folders × 10 files plus 500 packages × 10 files, so 6 000.
  std::size_t files = 0;
  for (int d = 0; d < 100 * scale; ++d) {
    const fs::path dir = root / "src" / ("module" + std::to_string(d));
    fs::create_directories(dir);
    for (int f = 0; f < 10; ++f) {
      // Files 0 and 1 of each folder of ten are ".ts", which is the fifth.
      const bool ts = f < 2;
      writeFile(dir / ("file" + std::to_string(f) + (ts ? ".ts" : ".txt")), ts ? tsBody : "plain text\n");
      ++files;
    }
  }
  for (int pkg = 0; pkg < 500 * scale; ++pkg) {
    const fs::path dir = root / "node_modules" / ("pkg" + std::to_string(pkg)) / "lib";
    fs::create_directories(dir);
    for (int f = 0; f < 10; ++f) {
      // Even-numbered files get ".d.ts", so five of each package's ten.
      const bool ts = f % 2 == 0;
      writeFile(dir / ("index" + std::to_string(f) + (ts ? ".d.ts" : ".js")),
                ts ? tsBody : "module.exports = function () {};\n");
      ++files;
    }
  }
  return files;
}

void BM_AnalyzeDenoWalk(benchmark::State& state) {
  // The process id in the name keeps concurrent runs from sharing or deleting each other's tree.
  const fs::path root = fs::temp_directory_path() / ("vt-detect-bench-" + std::to_string(::getpid()));
  fs::create_directories(root);
  // The tree is built once, outside the timed loop, so every iteration walks the same files.
  const std::size_t files = buildTree(root, treeScale);
  for (auto _ : state) {
    const auto d = vt::detect::Analyze(root);
    // A type other than "unknown" means some matcher claimed the tree, so the full fallback walk
    // was not what got timed.
    if (d.type != "unknown") state.SkipWithError("the tree was claimed by a matcher");
    benchmark::DoNotOptimize(d);
  }
  // Files per pass times iterations, so the reported rate is files walked per second.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * files));
  state.counters["files"] = static_cast<double>(files);
  fs::remove_all(root);
}
BENCHMARK(BM_AnalyzeDenoWalk)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    // 13 is the length of "--tree-scale=".
    if (a.starts_with("--tree-scale=")) treeScale = std::atoi(argv[i] + 13);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
