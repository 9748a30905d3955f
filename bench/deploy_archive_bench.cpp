// links: LibArchive::LibArchive
// Packing a large generated project (about 70 MB in 8 000 files, plus a
// node_modules tree the .gitignore leaves out) with ArtifactTarGz beside
// `tar -I pigz -cf` and `tar -czf` of the same files, in one run: rounds of
// the three, interleaved so that a busy machine slows all of them alike, one
// warm-up round first, medians reported. Then the same tree grown to twice
// its size is packed once: the peak memory must not grow with it.
//   deploy_archive_bench [--rounds=N]   (default 5)
//   deploy_archive_bench --make-tree      only makes the tree and prints its
//                                         path, to profile --pack-child ROOT
// Each ArtifactTarGz runs in a fresh process (this program again, with
// --pack-child), so its peak resident memory is that of the packing alone.
// The last line is the summary:
//   packing: vt <x> ms, tar -I pigz <y> ms, ratio <r> (goal <= 0.6); size <s>x
//   tar -czf (goal <= 1.00); cpu <c>x tar -czf's (goal <= 0.6); peak RSS <m>
//   MiB, <m2> MiB at twice the tree (goal < 32, the same)
// and the lines before it say whether gzip -t, Python's tarfile and
// libarchive read the archive, and whether every round packed the same bytes.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "deploy/archive.h"

namespace fs = std::filesystem;

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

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

std::vector<std::string> wordList(std::mt19937_64& rng) {
  std::vector<std::string> words;
  for (int i = 0; i < 3000; ++i) {
    std::string w;
    const int len = 2 + static_cast<int>(rng() % 9);
    for (int j = 0; j < len; ++j) w += "abcdefghijklmnopqrstuvwxyz_"[rng() % 27];
    words.push_back(w);
  }
  return words;
}

fs::path generate() {
  char tmpl[] = "/tmp/vt-archive-bench-XXXXXX";
  fs::path root = ::mkdtemp(tmpl);
  std::mt19937_64 rng(42);
  const auto words = wordList(rng);
  writeTree(root, "src", 8000, 8700, rng, words);
  writeTree(root, "node_modules", 2000, 5000, rng, words);
  std::ofstream(root / ".gitignore") << "node_modules/\n";
  return root;
}

// The bench tree with as much again beside it, of the same kind.
void growToTwice(const fs::path& root) {
  std::mt19937_64 rng(43);
  writeTree(root, "more", 8000, 8700, rng, wordList(rng));
}

double cpuMs(const rusage& ru) {
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
}

// The child side of one vt measurement: pack, then report
// "<wall ms> <cpu ms> <VmHWM KiB> <digest> <path>" on standard output.
int packChild(const char* root) {
  const auto start = Clock::now();
  auto a = vt::deploy::ArtifactTarGz(root, vt::deploy::deployExcludes());
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (!a) {
    std::fprintf(stderr, "%s\n", a.error().text().c_str());
    return 1;
  }
  rusage self{};
  ::getrusage(RUSAGE_SELF, &self);
  long hwm = -1;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) hwm = std::strtol(line.c_str() + 6, nullptr, 10);
  }
  a->file->keep();  // the parent reads it
  std::printf("%.3f %.3f %ld %s %s\n", ms, cpuMs(self), hwm, a->digest.c_str(), a->path.c_str());
  return 0;
}

struct Run {
  double wallMs = 0;
  double cpuMs = 0;  // user + system, the process and what it waited for
};

// `argv` run to its end; its wall and CPU time.
Run spawnAndWait(const std::vector<std::string>& args, const char* stdoutPath = nullptr) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdoutPath) posix_spawn_file_actions_addopen(&actions, 1, stdoutPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const auto start = Clock::now();
  pid_t pid = -1;
  if (::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "cannot run %s\n", argv[0]);
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage ru{};
  ::wait4(pid, &status, 0, &ru);
  Run r{std::chrono::duration<double, std::milli>(Clock::now() - start).count(), cpuMs(ru)};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed (status %d)\n", argv[0], status);
    std::exit(1);
  }
  return r;
}

struct VtRun {
  Run run;
  double hwmMiB = 0;
  std::string digest;
  fs::path path;
};

VtRun packInChild(const fs::path& self, const fs::path& root, const fs::path& report) {
  spawnAndWait({self.string(), "--pack-child", root.string()}, report.c_str());
  std::ifstream in(report);
  VtRun v;
  long hwm = 0;
  std::string path;
  if (!(in >> v.run.wallMs >> v.run.cpuMs >> hwm >> v.digest >> path)) {
    std::fprintf(stderr, "the packing child reported nothing\n");
    std::exit(1);
  }
  v.hwmMiB = static_cast<double>(hwm) / 1024.0;
  v.path = path;
  return v;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Entries and content bytes as libarchive reads them; -1 entries on a read error.
std::pair<long, std::uint64_t> readWithLibarchive(const fs::path& p) {
  archive* a = archive_read_new();
  archive_read_support_filter_gzip(a);
  archive_read_support_format_tar(a);
  long entries = 0;
  std::uint64_t bytes = 0;
  bool ok = archive_read_open_filename(a, p.c_str(), 1 << 16) == ARCHIVE_OK;
  archive_entry* e = nullptr;
  int rc = ARCHIVE_OK;
  while (ok && (rc = archive_read_next_header(a, &e)) == ARCHIVE_OK) {
    ++entries;
    std::vector<char> buf(1 << 16);
    la_ssize_t n = 0;
    while ((n = archive_read_data(a, buf.data(), buf.size())) > 0) bytes += static_cast<std::uint64_t>(n);
    if (n < 0) ok = false;
  }
  ok = ok && rc == ARCHIVE_EOF;
  archive_read_free(a);
  return {ok ? entries : -1, bytes};
}

// Entries and content bytes as Python's tarfile reads them; -1 on failure.
std::pair<long, std::uint64_t> readWithPythonTarfile(const fs::path& p, const fs::path& report) {
  const char* script =
      "import sys, tarfile\n"
      "n = b = 0\n"
      "with tarfile.open(sys.argv[1], 'r:gz') as t:\n"
      "    for m in t:\n"
      "        n += 1\n"
      "        if m.isfile(): b += len(t.extractfile(m).read())\n"
      "print(n, b)\n";
  const int rc = std::system(
      ("/usr/bin/python3 -c \"" + std::string(script) + "\" '" + p.string() + "' > '" + report.string() + "'").c_str());
  std::ifstream in(report);
  long n = -1;
  std::uint64_t b = 0;
  if (rc != 0 || !(in >> n >> b)) return {-1, 0};
  return {n, b};
}

const char* verdict(bool ok) { return ok ? "ok" : "FAILED"; }

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--pack-child") == 0) return packChild(argv[2]);
  int rounds = 5;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--rounds=", 9) == 0) rounds = std::max(1, std::atoi(argv[i] + 9));
  }
  if (argc == 2 && std::strcmp(argv[1], "--make-tree") == 0) {
    std::printf("%s\n", generate().c_str());
    return 0;
  }
  const fs::path self = fs::canonical("/proc/self/exe");
  const fs::path root = generate();
  const fs::path work = root.string() + "-out";
  fs::create_directories(work);
  const fs::path report = work / "report.txt";
  const std::string pigzOut = (work / "pigz.tar.gz").string();
  const std::string czfOut = (work / "czf.tar.gz").string();
  auto tarWith = [&](std::vector<std::string> how, const std::string& out) {
    std::vector<std::string> args = {"tar", "-C", root.string(), "--exclude=./node_modules"};
    args.insert(args.end(), how.begin(), how.end());
    args.insert(args.end(), {"-f", out, "."});
    return spawnAndWait(args);
  };

  std::vector<double> vtMs, vtCpu, pigzMs, pigzCpu, czfMs, czfCpu, hwm;
  std::vector<std::string> digests;
  fs::path kept;
  std::uintmax_t vtSize = 0, czfSize = 0, pigzSize = 0;
  for (int round = 0; round <= rounds; ++round) {  // round 0 warms the page cache and is not counted
    VtRun v = packInChild(self, root, report);
    const Run p = tarWith({"-I", "pigz", "-c"}, pigzOut);
    const Run z = tarWith({"-cz"}, czfOut);
    vtSize = fs::file_size(v.path);
    czfSize = fs::file_size(czfOut);
    pigzSize = fs::file_size(pigzOut);
    digests.push_back(v.digest);
    if (kept.empty()) {
      kept = work / "vt.tar.gz";
      fs::rename(v.path, kept);
    } else {
      fs::remove(v.path);
    }
    std::printf(
        "round %d%s: vt %.0f ms (cpu %.0f ms, peak RSS %.1f MiB), tar -I pigz %.0f ms (cpu %.0f ms), "
        "tar -czf %.0f ms (cpu %.0f ms)\n",
        round, round == 0 ? " (warm-up)" : "", v.run.wallMs, v.run.cpuMs, v.hwmMiB, p.wallMs, p.cpuMs, z.wallMs,
        z.cpuMs);
    std::fflush(stdout);
    if (round == 0) continue;
    vtMs.push_back(v.run.wallMs);
    vtCpu.push_back(v.run.cpuMs);
    hwm.push_back(v.hwmMiB);
    pigzMs.push_back(p.wallMs);
    pigzCpu.push_back(p.cpuMs);
    czfMs.push_back(z.wallMs);
    czfCpu.push_back(z.cpuMs);
  }

  const bool gzipOk = std::system(("gzip -t '" + kept.string() + "'").c_str()) == 0;
  const auto [laEntries, laBytes] = readWithLibarchive(kept);
  const auto [pyEntries, pyBytes] = readWithPythonTarfile(kept, report);
  const auto [czfEntries, czfBytes] = readWithLibarchive(czfOut);
  const bool sameBytes = std::all_of(digests.begin(), digests.end(), [&](const auto& d) { return d == digests[0]; });
  std::printf(
      "archive: %.2f MB (tar -czf %.2f MB, tar -I pigz %.2f MB); %ld entries, %llu content bytes "
      "(tar -czf: %ld, %llu)\n",
      static_cast<double>(vtSize) / 1e6, static_cast<double>(czfSize) / 1e6, static_cast<double>(pigzSize) / 1e6,
      laEntries, static_cast<unsigned long long>(laBytes), czfEntries, static_cast<unsigned long long>(czfBytes));
  std::printf("archive sha256 %s\n", digests[0].c_str());
  std::printf("read back: gzip -t %s, python3 tarfile %s, libarchive %s; same bytes in every round: %s\n",
              verdict(gzipOk), verdict(pyEntries > 0 && pyEntries == laEntries && pyBytes == laBytes),
              verdict(laEntries > 0 && laEntries == czfEntries && laBytes == czfBytes), verdict(sameBytes));
  std::printf(
      "medians of %d rounds: vt %.0f ms (cpu %.0f ms), tar -I pigz %.0f ms (cpu %.0f ms), tar -czf %.0f ms "
      "(cpu %.0f ms); vt / tar -czf %.2f; cpu vt / tar -I pigz %.2f\n",
      rounds, median(vtMs), median(vtCpu), median(pigzMs), median(pigzCpu), median(czfMs), median(czfCpu),
      median(vtMs) / median(czfMs), median(vtCpu) / median(pigzCpu));
  // The peak memory once more, for a tree twice the size.
  growToTwice(root);
  const VtRun twice = packInChild(self, root, report);
  fs::remove(twice.path);
  const double vtCpuRatio = median(vtCpu) / median(czfCpu);
  std::printf("twice the tree: vt %.0f ms (cpu %.0f ms, peak RSS %.1f MiB)\n", twice.run.wallMs, twice.run.cpuMs,
              twice.hwmMiB);
  std::printf(
      "packing: vt %.0f ms, tar -I pigz %.0f ms, ratio %.2f (goal <= 0.6); size %.3fx tar -czf (goal <= "
      "1.00); cpu %.2fx tar -czf's (goal <= 0.6); peak RSS %.1f MiB, %.1f MiB at twice the tree (goal < 32, "
      "the same)\n",
      median(vtMs), median(pigzMs), median(vtMs) / median(pigzMs),
      static_cast<double>(vtSize) / static_cast<double>(czfSize), vtCpuRatio, *std::max_element(hwm.begin(), hwm.end()),
      twice.hwmMiB);
  std::error_code ec;
  fs::remove_all(root, ec);
  fs::remove_all(work, ec);
  return gzipOk && sameBytes && laEntries > 0 ? 0 : 1;
}
