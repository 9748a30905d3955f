// Scanner throughput over a large generated project: 10 000 source files in
// 100 folders plus a node_modules of 50 000 files. Reports files per second
// and the peak resident memory of each pass (reset before it starts), which
// must not grow with the tree: the walk keeps only the directories on its
// current path.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include "core/project_tree.h"
#include "scanner/scanner.h"
#include "scanner/source_secrets.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSourceDirs = 100, kSourcesPerDir = 100;
constexpr int kPackages = 500, kFilesPerPackage = 100;

void writeFile(const fs::path& p, const std::string& content) { std::ofstream(p, std::ios::binary) << content; }

// Generated once per process, removed at exit.
struct Tree {
  fs::path root;
  Tree() {
    std::string tmpl = (fs::temp_directory_path() / "vt-scanner-bench-XXXXXX").string();
    root = fs::path(::mkdtemp(tmpl.data())) / "project";
    const std::string source(512, 'x');
    for (int d = 0; d < kSourceDirs; ++d) {
      fs::path dir = root / "src" / fmt::format("mod{:03d}", d);
      fs::create_directories(dir);
      for (int f = 0; f < kSourcesPerDir; ++f) writeFile(dir / fmt::format("file{:03d}.js", f), source);
    }
    for (int p = 0; p < kPackages; ++p) {
      fs::path dir = root / "node_modules" / fmt::format("pkg{:03d}", p);
      fs::create_directories(dir);
      for (int f = 0; f < kFilesPerPackage; ++f) writeFile(dir / fmt::format("f{:03d}.js", f), "module.exports=1\n");
    }
    writeFile(root / "Dockerfile",
              "FROM node:20\nWORKDIR /app\nCOPY . .\nEXPOSE 3000\nUSER node\nCMD [\"node\", \"x\"]\n");
    writeFile(root / ".dockerignore", ".env\n.git\n*.pem\n*.key\nnode_modules\n");
    writeFile(root / ".env", "A=1\nB=two\n");
    writeFile(root / ".vt.json", R"({"app": "bench", "port": 3000, "env": {"K": "v"}})");
  }
  ~Tree() {
    std::error_code ec;
    fs::remove_all(root.parent_path(), ec);
  }
};

const Tree& tree() {
  static const Tree t;
  return t;
}

// Peak resident set in KiB since the last reset.
long peakKiB() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  }
  std::fclose(f);
  return kib;
}

void resetPeak() {
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

// Peak resident memory of the process during the pass (the peak is reset
// to the current resident size when the pass starts).
void report(benchmark::State& state, long files) {
  state.counters["files/s"] = benchmark::Counter(static_cast<double>(files), benchmark::Counter::kIsRate);
  state.counters["peak_KiB"] = static_cast<double>(peakKiB());
}

// The walk alone, over src/ (10 000 files) and over the whole tree with
// node_modules (60 000 files): the peak grows with the list it keeps.
void BM_WalkTree(benchmark::State& state) {
  const Tree& t = tree();
  const fs::path start = state.range(0) == 0 ? t.root / "src" : t.root;
  resetPeak();
  long files = 0;
  for (auto _ : state) {
    const vt::core::ProjectTree walked = vt::core::ProjectTree::walk(start,
                                                                     vt::core::ProjectTree::GitDirectories::skip);
    for (const vt::core::TreeEntry& e : walked.entries()) {
      if (e.kind == vt::core::native::FileKind::regular) ++files;
    }
  }
  report(state, files);
}
BENCHMARK(BM_WalkTree)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// What the AI detector collects: node_modules skipped, 8 KiB per source file.
void BM_CollectSnippets(benchmark::State& state) {
  const Tree& t = tree();
  resetPeak();
  long files = 0;
  for (auto _ : state) {
    auto snippets = vt::scanner::collectSnippets(t.root);
    files += static_cast<long>(snippets.size());
    benchmark::DoNotOptimize(snippets);
  }
  report(state, files);
}
BENCHMARK(BM_CollectSnippets)->Unit(benchmark::kMillisecond);

// The rule-based scan of the deploy: its cost must not depend on the tree.
void BM_ScannerRun(benchmark::State& state) {
  const Tree& t = tree();
  resetPeak();
  long findings = 0;
  for (auto _ : state) {
    vt::scanner::ScanReport r = vt::scanner::Scanner(t.root.string()).Run();
    findings += r.summary.total;
  }
  state.counters["findings"] = static_cast<double>(findings) / static_cast<double>(state.iterations());
  state.counters["peak_KiB"] = static_cast<double>(peakKiB());
}
BENCHMARK(BM_ScannerRun)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
