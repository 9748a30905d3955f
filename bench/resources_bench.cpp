// Applying a result set of 10 000 rows to the resource cache: every row is
// re-encoded, parsed into a fresh record and the list swapped in.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <string>

#include "core/json.h"
#include "core/uuid.h"
#include "resource_rows.h"
#include "resources/cache.h"

namespace {

vt::json::Value snapshot(int rows) {
  vt::json::Value list = vt::json::Value::array();
  const std::string user = vt::Uuid::newV4().toString();
  const std::string project = vt::Uuid::newV4().toString();
  for (int i = 0; i < rows; ++i) {
    list.push_back(vt::bench::resourceRow(i, user, project));
  }
  return {{"data", {{"vantora_cloud_resources", list}}}};
}

void BM_ApplySnapshot(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const vt::json::Value payload = snapshot(rows);
  vt::resources::ResourceCache cache;
  for (auto _ : state) {
    bool applied = vt::resources::processSubscriptionData(cache, payload, vt::log::logger());
    benchmark::DoNotOptimize(applied);
  }
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows) * static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_ApplySnapshot)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
