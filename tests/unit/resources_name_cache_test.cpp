// The cache of names completion reads: what it keeps of a snapshot, how
// its file reads back whatever is in it, and that an unchanged set of
// names is not written again.
#include <gtest/gtest.h>

#include <fstream>

#include "json/parse.h"
#include "json/value.h"
#include "core/native_files.h"
#include "resources/cache.h"
#include "resources/name_cache.h"
#include "temp_dir.h"

namespace vt::resources {
namespace {

using Names = std::vector<std::string>;

// Builds one row object in the subscription's form. A "vantora-app" row gets values with a project
// id, and any other chart gets values with a user id, so one helper makes both app and project
// rows. Every row is "synced" and not deleted.
json::Value row(const std::string& id, const std::string& chart, const std::string& name) {
  json::Value r = json::Value::object();
  r["id"] = id;
  r["user_id"] = "11111111-1111-4111-8111-111111111111";
  r["chart_name"] = chart;
  r["chart_version"] = "0.0";
  r["status"] = "synced";
  r["created_at"] = "2024-01-01T00:00:00Z";
  r["updated_at"] = "2024-01-01T00:00:00Z";
  r["deleted"] = false;
  r["values"] = chart == "vantora-app"
                    ? json::Value{{"name", name}, {"projectId", "44444444-4444-4444-8444-444444444444"}}
                    : json::Value{{"name", name}, {"userId", "11111111-1111-4111-8111-111111111111"}};
  return r;
}

// Reads the file as raw bytes, so the test can compare the exact text that writeNameCache
// produced.
std::string readText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Wraps the rows in the {"data":{"vantora_cloud_resources":[...]}} shape and applies them to the
// cache as one whole result set.
void fill(ResourceCache& cache, const std::vector<json::Value>& rows) {
  json::Value list = json::Value::array();
  for (const auto& r : rows) list.push_back(r);
  json::Value payload = json::Value::object();
  payload["data"] = json::Value{{"vantora_cloud_resources", list}};
  EXPECT_TRUE(processSubscriptionData(cache, payload, core::log::logger()));
}

// Three apps named web, api and web, plus one project. The expected app list holds each name once,
// in the order first seen.
TEST(NameCache, NamesOfASnapshot) {
  const std::string a1 = "55555555-5555-4555-8555-555555555551", a2 = "55555555-5555-4555-8555-555555555552",
                    a3 = "55555555-5555-4555-8555-555555555553", p1 = "44444444-4444-4444-8444-444444444444";
  ResourceCache cache;
  fill(cache, {row(a1, "vantora-app", "web"), row(p1, "vantora-project", "proj"),
                                       row(a2, "vantora-app", "api"), row(a3, "vantora-app", "web")});
  EXPECT_EQ(namesOf(cache), (CachedNames{{"web", "api"}, {"proj"}}));
  // A deleted app's name stays while a namesake remains.
  EXPECT_EQ(namesOf(cache, *core::Uuid::parse(a2)), (CachedNames{{"web"}, {"proj"}}));
  // With a1, the first "web", left out, the remaining web is a3, which comes after api. So the
  // order becomes api, web.
  EXPECT_EQ(namesOf(cache, *core::Uuid::parse(a1)), (CachedNames{{"api", "web"}, {"proj"}}));
  // Leaving out the only project leaves no project names.
  EXPECT_EQ(namesOf(cache, *core::Uuid::parse(p1)).projects, Names{});
}

// Only an object whose "apps" and "projects" are arrays of strings decodes. Repeats collapse to
// one. A member of the wrong kind is dropped while the other member stays. A non-string element, a
// key in another case, a non-object, empty text, truncated text or invalid bytes all give empty
// names.
TEST(NameCache, DecodesOnlyNameDocuments) {
  struct Case {
    const char* text;
    CachedNames want;
  };
  const Case cases[] = {
      {R"({"apps":["web","api"],"projects":["proj"]})", {{"web", "api"}, {"proj"}}},
      {R"({"apps":["web","web"]})", {{"web"}, {}}},
      {R"({"APPS":["web"]})", {}},
      {R"({"apps":"web","projects":["p"]})", {{}, {"p"}}},
      {R"({"apps":["web",1]})", {}},
      {R"({"apps":[null]})", {}},
      {R"(["web"])", {}},
      {"", {}},
      {"{", {}},
      {"\xff\xfe", {}},
  };
  for (const auto& c : cases) {
    // Labels each failure with the input text.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(decodeNameCache(c.text), c.want);
  }
}

// Ten more names than kNameCacheCount go in. Exactly kNameCacheCount come back, the last being
// app-(count-1), so the first ones are kept and the extra ten dropped. The encoded text also stays
// within kNameCacheLimit bytes.
TEST(NameCache, KeepsABoundedNumberOfNames) {
  CachedNames many;
  for (std::size_t i = 0; i < kNameCacheCount + 10; ++i) many.apps.push_back("app-" + std::to_string(i));
  const CachedNames back = decodeNameCache(encodeNameCache(many));
  ASSERT_EQ(back.apps.size(), kNameCacheCount);
  EXPECT_EQ(back.apps.back(), "app-" + std::to_string(kNameCacheCount - 1));
  EXPECT_LE(encodeNameCache(many).size(), kNameCacheLimit);
}

TEST(NameCache, WritesAtomicallyAndOnlyWhatChanged) {
  testing::TempDir dir;
  const auto file = nameCacheFile(dir.path());
  // The cache file's parent directory does not exist under a fresh temp dir, and the write needs
  // it.
  std::filesystem::create_directories(file.parent_path());
  EXPECT_EQ(file.filename(), "completion-names.json");
  EXPECT_EQ(readNameCache(file), CachedNames{});  // none yet

  const CachedNames names{{"web"}, {"proj"}};
  ASSERT_TRUE(writeNameCache(file, names));
  EXPECT_EQ(readNameCache(file), names);
  core::native::FileInfo info;
  ASSERT_TRUE(core::native::statPath(core::native::textOfPath(file), info));
#if !defined(_WIN32)
  // The file must be readable and writable by its owner only. Permission bits are checked on POSIX
  // only.
  EXPECT_EQ(info.mode & 0777, 0600u);
#endif

  // The same names again: the file is left as it is (its old time stays;
  // whole seconds, which every file system keeps as they are).
  const std::filesystem::file_time_type old =
      std::chrono::floor<std::chrono::seconds>(std::filesystem::file_time_type::clock::now() - std::chrono::hours(24));
  std::filesystem::last_write_time(file, old);
  ASSERT_TRUE(writeNameCache(file, names));
  // An identical set still reports success but leaves the backdated time untouched, proving
  // nothing was written.
  EXPECT_EQ(std::filesystem::last_write_time(file), old);
  ASSERT_TRUE(writeNameCache(file, CachedNames{{"web", "api"}, {"proj"}}));
  // A changed set rewrites the file, so its time moves away from the backdated one.
  EXPECT_NE(std::filesystem::last_write_time(file), old);
  // The exact encoding is apps first, then projects, with no white space.
  EXPECT_EQ(readText(file), R"({"apps":["web","api"],"projects":["proj"]})");
  // Exactly one entry remains in the directory, so no temporary file is left behind by the write.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 1);
}

// Reads fail soft: a directory in the file's place, or a file over the size limit, both read as
// empty names.
TEST(NameCache, AFileTooLargeOrNotRegularReadsAsEmpty) {
  testing::TempDir dir;
  const auto file = nameCacheFile(dir.path());
  std::filesystem::create_directories(file);  // a directory in its place
  EXPECT_EQ(readNameCache(file), CachedNames{});
  std::filesystem::remove(file);
  // The file is still valid JSON, but one name of kNameCacheLimit bytes plus the surrounding text
  // pushes it past the limit.
  std::string big = R"({"apps":[")" + std::string(kNameCacheLimit, 'a') + R"("]})";
  { std::ofstream(file, std::ios::binary) << big; }
  EXPECT_EQ(readNameCache(file), CachedNames{});
}

}  // namespace
}  // namespace vt::resources
