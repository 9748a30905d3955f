// The floor of a platform command over many resources: a client that only
// connects, subscribes, receives the first result set and decodes it into
// the cache, then ends. bench/list.py times it beside `vt list` and
// `vt info` against the fake platform; what they take per row beyond this
// is theirs.
//   resources_receive_bench GRAPHQL_URL USER_ID ACCESS_TOKEN
// Prints the number of records decoded.
#include <chrono>
#include <cstdio>
#include <string>

#include "core/log.h"
#include "core/uuid.h"
#include "resources/manager.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s GRAPHQL_URL USER_ID ACCESS_TOKEN\n", argv[0]);
    return 2;
  }
  auto user = vt::core::Uuid::parse(argv[2]);
  if (!user) return 2;
  vt::graphql::Headers headers = {{"x-hasura-user-id", argv[2]}, {"Authorization", std::string("Bearer ") + argv[3]}};
  auto manager = vt::resources::ResourceManager::New(argv[1], std::move(headers), vt::core::log::logger(), *user);
  if (!manager) {
    std::fprintf(stderr, "%s\n", manager.error().text().c_str());
    return 1;
  }
  const bool received = (*manager)->Updates().receive(nullptr, std::chrono::seconds(10)).has_value();
  std::size_t records = 0;
  (*manager)->ForEachOf<vt::resources::AppResource>([&](const auto&) { ++records; });
  (*manager)->ForEachOf<vt::resources::ProjectResource>([&](const auto&) { ++records; });
  (*manager)->Close();
  if (!received || (*manager)->Fatal()) {
    std::fprintf(stderr, "no result set\n");
    return 1;
  }
  std::printf("%zu\n", records);
  return 0;
}
