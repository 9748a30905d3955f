// links: update
// Decoding throughput: a resource snapshot of about 10 MB as the GraphQL
// client reads it, and wide objects (a flat one and a release manifest's
// hash map) at two sizes, whose time ratio shows whether decoding stays
// linear in the number of keys.
#include <benchmark/benchmark.h>

#include <string>

#include "core/uuid.h"
#include "json/encode.h"
#include "json/parse.h"
#include "resource_rows.h"
#include "update/manifest.h"

namespace {

// The subscription payload: enough rows to make `bytes` of text.
std::string snapshotText(std::size_t bytes) {
  vt::json::Value list = vt::json::Value::array();
  const std::string user = vt::core::Uuid::newV4().toString();
  const std::string project = vt::core::Uuid::newV4().toString();
  std::size_t size = 0;
  for (int i = 0; size < bytes; ++i) {
    vt::json::Value row = vt::bench::resourceRow(i, user, project);
    size += vt::json::encode(row).size() + 1;
    list.push_back(std::move(row));
  }
  return vt::json::encode({{"data", {{"vantora_cloud_resources", list}}}});
}

// Asset names of one length, so that they come in byte order as a signed
// manifest lists them.
std::string key(long i) { return "vt-asset-" + std::to_string(1000000 + i); }

// {"k0":0,"k1":1,...}: short keys, not in byte order.
std::string flatObjectText(long keys) {
  std::string text = "{";
  for (long i = 0; i < keys; ++i) {
    if (i > 0) text += ',';
    text += "\"k" + std::to_string(i) + "\":" + std::to_string(i);
  }
  return text + "}";
}

std::string manifestText(long keys) {
  std::string text = R"({"version":"1.2.3","signature":"c2ln","hashes":{)";
  const std::string hash(64, 'a');
  for (long i = 0; i < keys; ++i) {
    if (i > 0) text += ',';
    text += '"' + key(i) + "\":\"" + hash + '"';
  }
  return text + "}}";
}

void run(benchmark::State& state, const std::string& text, auto decode) {
  for (auto _ : state) {
    auto decoded = decode(text);
    if (!decoded) {
      state.SkipWithError(decoded.error().text().c_str());
      return;
    }
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * state.iterations());
}

void BM_ParseSnapshot(benchmark::State& state) {
  run(state, snapshotText(10u << 20), [](const std::string& t) { return vt::json::parse(t); });
}
BENCHMARK(BM_ParseSnapshot)->Unit(benchmark::kMillisecond);

void BM_ParseFlatObject(benchmark::State& state) {
  run(state, flatObjectText(state.range(0)), [](const std::string& t) { return vt::json::parse(t); });
}
BENCHMARK(BM_ParseFlatObject)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_DecodeManifest(benchmark::State& state) {
  run(state, manifestText(state.range(0)), [](const std::string& t) { return vt::update::decodeManifest(t); });
}
BENCHMARK(BM_DecodeManifest)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
