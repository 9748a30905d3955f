// Packing a large generated project (about 70 MB in 8 000 files, plus a
// node_modules tree the .gitignore leaves out) with ArtifactTarGz beside
// `tar -czf` of the same files, in one run. Prints the time ratio
// (ArtifactTarGz / tar, goal <= 1.0) and the peak resident memory.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "deploy/archive.h"

namespace fs = std::filesystem;

namespace {

fs::path g_root;

// Source-like text: indented lines of short words and numbers.
std::string textContent(std::mt19937_64& rng, const std::vector<std::string>& words, std::size_t size) {
  std::string out;
  out.reserve(size + 128);
  while (out.size() < size) {
    out.append(2 * (rng() % 5), ' ');
    const int n = 1 + static_cast<int>(rng() % 9);
    for (int i = 0; i < n; ++i) {
      if (i) out += ' ';
      out += words[rng() % words.size()];
    }
    out += "(" + std::to_string(rng() % 10000) + ");\n";
  }
  out.resize(size);
  return out;
}

std::string binaryContent(std::mt19937_64& rng, std::size_t size) {
  std::string out(size, '\0');
  for (auto& c : out) c = static_cast<char>(rng());
  return out;
}

void writeTree(const fs::path& root, const std::string& dir, int files, std::size_t meanSize, std::mt19937_64& rng,
               const std::vector<std::string>& words) {
  std::exponential_distribution<double> sizes(1.0 / static_cast<double>(meanSize));
  for (int i = 0; i < files; ++i) {
    const fs::path d = root / dir / ("m" + std::to_string(i % 40)) / ("s" + std::to_string(i % 7));
    fs::create_directories(d);
    const std::size_t size = static_cast<std::size_t>(sizes(rng)) + 64;
    const bool binary = i % 10 == 0;
    std::ofstream(d / ("f" + std::to_string(i) + (binary ? ".bin" : ".js")), std::ios::binary)
        << (binary ? binaryContent(rng, size) : textContent(rng, words, size));
  }
}

fs::path generate() {
  char tmpl[] = "/tmp/vt-archive-bench-XXXXXX";
  fs::path root = ::mkdtemp(tmpl);
  std::mt19937_64 rng(42);
  std::vector<std::string> words;
  for (int i = 0; i < 3000; ++i) {
    std::string w;
    const int len = 2 + static_cast<int>(rng() % 9);
    for (int j = 0; j < len; ++j) w += "abcdefghijklmnopqrstuvwxyz_"[rng() % 27];
    words.push_back(w);
  }
  writeTree(root, "src", 8000, 8700, rng, words);
  writeTree(root, "node_modules", 2000, 5000, rng, words);
  std::ofstream(root / ".gitignore") << "node_modules/\n";
  return root;
}

void BM_ArtifactTarGz(benchmark::State& state) {
  for (auto _ : state) {
    auto a = vt::deploy::ArtifactTarGz(g_root, {".vt.json", ".vt.json"});
    if (!a) {
      state.SkipWithError(a.error().text().c_str());
      return;
    }
    state.counters["archive_MB"] = static_cast<double>(fs::file_size(a->path)) / 1e6;
    fs::remove(a->path);
  }
}

void BM_TarCzf(benchmark::State& state) {
  const std::string out = (fs::temp_directory_path() / "vt-bench-tar.tar.gz").string();
  const std::string cmd = "tar -C '" + g_root.string() + "' --exclude=./node_modules -czf '" + out + "' .";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("tar failed");
      return;
    }
    state.counters["archive_MB"] = static_cast<double>(fs::file_size(out)) / 1e6;
    fs::remove(out);
  }
}

BENCHMARK(BM_TarCzf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ArtifactTarGz)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Keeps the real time per iteration of each benchmark for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      const double t = r.GetAdjustedRealTime();
      if (r.benchmark_name().find("ArtifactTarGz") != std::string::npos) ours = t;
      if (r.benchmark_name().find("TarCzf") != std::string::npos) tar = t;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double ours = 0;
  double tar = 0;
};

}  // namespace

int main(int argc, char** argv) {
  g_root = generate();
  // Warm the page cache so neither side pays for the first read.
  std::system(("tar -C '" + g_root.string() + "' -cf /dev/null .").c_str());
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  rusage self{};
  ::getrusage(RUSAGE_SELF, &self);
  if (reporter.tar > 0)
    std::printf("ratio ArtifactTarGz / tar -czf: %.2f (goal <= 1.0)\n", reporter.ours / reporter.tar);
  std::printf("peak resident memory of the packing process: %.1f MiB (goal < 32 MiB)\n",
              static_cast<double>(self.ru_maxrss) / 1024.0);
  std::error_code ec;
  fs::remove_all(g_root, ec);
  benchmark::Shutdown();
  return 0;
}
