// Applying a result set of 10 000 rows to the resource cache, from the
// websocket message's text as the reader gets it to the records swapped
// in: the path the client takes (the message checked, the payload read
// straight from its text) and the tree path it replaced (the message
// parsed into a tree, each row re-encoded and parsed). After the Google
// Benchmark runs, one summary line of the client's path: rows per second
// of CPU time (the median of a few applies) and the growth of peak
// resident memory during one apply in a forked child, against the size of
// the message.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/uuid.h"
#include "graphql/client.h"
#include "json/encode.h"
#include "json/parse.h"
#include "resource_rows.h"
#include "resources/cache.h"

namespace {

constexpr int kRows = 10000;

vt::json::Value snapshot(int rows) {
  vt::json::Value list = vt::json::Value::array();
  const std::string user = vt::core::Uuid::newV4().toString();
  const std::string project = vt::core::Uuid::newV4().toString();
  for (int i = 0; i < rows; ++i) {
    list.push_back(vt::bench::resourceRow(i, user, project));
  }
  return {{"data", {{"vantora_cloud_resources", list}}}};
}

// The "data" message of the resource subscription, as the server sends it.
std::string message(int rows) {
  return vt::json::encode({{"type", "data"}, {"id", "sub_1"}, {"payload", snapshot(rows)}});
}

// The client's path: what the reader and the subscriber do with a message.
bool applyMessage(vt::resources::ResourceCache& cache, std::string text) {
  auto read = vt::graphql::readMessage(std::make_shared<const std::string>(std::move(text)));
  return read && vt::resources::processSubscriptionPayload(cache, read->payload, vt::core::log::logger());
}

// The tree path: the whole message parsed, its payload copied to the
// queue and applied from there.
bool applyTree(vt::resources::ResourceCache& cache, std::string text) {
  auto parsed = vt::json::parse(text);
  if (!parsed) return false;
  auto payload = parsed->find("payload");
  if (payload == parsed->end()) return false;
  const vt::json::Value queued = *payload;
  return vt::resources::processSubscriptionData(cache, queued, vt::core::log::logger());
}

using Apply = bool (*)(vt::resources::ResourceCache&, std::string);

template <Apply apply>
void BM_ApplyMessage(benchmark::State& state) {
  const std::string text = message(static_cast<int>(state.range(0)));
  vt::resources::ResourceCache cache;
  for (auto _ : state) {
    state.PauseTiming();
    std::string copy = text;
    state.ResumeTiming();
    bool applied = apply(cache, std::move(copy));
    benchmark::DoNotOptimize(applied);
  }
  state.counters["rows/s"] = benchmark::Counter(
      static_cast<double>(state.range(0)) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["MB/s"] = benchmark::Counter(
      static_cast<double>(text.size()) * static_cast<double>(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK_TEMPLATE(BM_ApplyMessage, applyMessage)->Name("BM_ApplyMessage")->Arg(kRows)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ApplyMessage, applyTree)
    ->Name("BM_ApplyMessageTreePath")
    ->Arg(kRows)
    ->Unit(benchmark::kMillisecond);

// The payload already a tree, as the subscriber was handed it before.
void BM_ApplySnapshot(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const vt::json::Value payload = snapshot(rows);
  vt::resources::ResourceCache cache;
  for (auto _ : state) {
    bool applied = vt::resources::processSubscriptionData(cache, payload, vt::core::log::logger());
    benchmark::DoNotOptimize(applied);
  }
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows) * static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ApplySnapshot)->Arg(kRows)->Unit(benchmark::kMillisecond);

long statusKiB(const char* field) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long kib = -1;
  const std::string format = std::string(field) + ": %ld kB";
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::sscanf(line, format.c_str(), &kib) == 1) break;
  }
  std::fclose(f);
  return kib;
}

double cpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// CPU seconds of one apply, the median of `runs`.
double medianSeconds(Apply apply, const std::string& text, int runs) {
  vt::resources::ResourceCache cache;
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    std::string copy = text;
    const double start = cpuSeconds();
    if (!apply(cache, std::move(copy))) return -1;
    times.push_back(cpuSeconds() - start);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Peak resident growth in KiB during one apply, in a forked child: the
// message is made, the heap handed back to the system and the peak reset
// first, so only what the apply itself holds counts.
long peakGrowthKiB(Apply apply, std::size_t& messageBytes) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string text = message(kRows);
    long result[2] = {static_cast<long>(text.size()), -1};
    vt::resources::ResourceCache cache;
    malloc_trim(0);
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
      std::fputs("5", f);
      std::fclose(f);
    }
    const long before = statusKiB("VmRSS");
    if (apply(cache, std::move(text))) result[1] = statusKiB("VmHWM") - before;
    const bool written = write(fds[1], result, sizeof result) == static_cast<ssize_t>(sizeof result);
    _exit(written ? 0 : 1);
  }
  close(fds[1]);
  long result[2] = {0, -1};
  const bool read = ::read(fds[0], result, sizeof result) == static_cast<ssize_t>(sizeof result);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!read) return -1;
  messageBytes = static_cast<std::size_t>(result[0]);
  return result[1];
}

struct Summary {
  double rowsPerSecond;
  double growthMiB;
  double documentMiB;
};

Summary measure(Apply apply) {
  std::size_t bytes = 0;
  const long growth = peakGrowthKiB(apply, bytes);
  const double seconds = medianSeconds(apply, message(kRows), 7);
  return {kRows / seconds, static_cast<double>(growth) / 1024.0, static_cast<double>(bytes) / (1024.0 * 1024.0)};
}

void print(const char* label, const Summary& s, bool goals) {
  std::printf("%s: %.0f rows/s%s; peak RSS growth %.2f MiB = %.2fx the %.2f MiB document%s\n", label, s.rowsPerSecond,
              goals ? " (goal >= 200000)" : "", s.growthMiB, s.growthMiB / s.documentMiB, s.documentMiB,
              goals ? " (goal <= 3.0)" : "");
}

}  // namespace

int main(int argc, char** argv) {
  // Memory first, while this process holds little.
  const Summary client = measure(applyMessage);
  const Summary tree = measure(applyTree);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print("tree path (message parsed whole, rows re-encoded)", tree, false);
  print("snapshot", client, true);
  return 0;
}
