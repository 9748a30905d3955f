// The result set read straight from the payload's text against the tree
// path it stands in for: the same records, skipped rows and warning texts,
// for rows of the usual form and for hostile ones.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphql/client.h"
#include "json/cursor.h"
#include "json/encode.h"
#include "json/parse.h"
#include "resources/cache.h"
#include "resources/snapshot.h"

namespace vt::resources {
namespace {

// Gives the variant index plus the JSON encoding, so two records match only if they are the same
// alternative with the same encoded fields.
std::string describe(const Resource& r) { return std::to_string(r.variant().index()) + " " + json::encode(toJSON(r)) + "\n"; }

// Everything a decoded result set holds, as text to compare.
std::string describe(const core::Result<Snapshot>& s) {
  // An error result is compared by its message text alone.
  if (!s) return "error: " + s.error().text();
  std::string out;
  // Records come first, then warnings, each in order, so the order of both is part of the
  // comparison.
  for (const auto& r : s->resources()) out += describe(r);
  for (const auto& w : s->warnings) out += "warning: " + w + "\n";
  return out;
}

// Turns a single parsed row into the same line shapes as a result set, with its error shown as a
// warning. This lets per-row and whole-payload outcomes be compared.
std::string describe(const ParsedResource& p) {
  std::string out = p.resource ? describe(*p.resource) : "";
  if (p.error) out += "warning: " + p.error->text() + "\n";
  return out;
}

// What the tree path makes of a row: parsed with the payload, re-encoded.
ParsedResource throughTree(std::string_view row) {
  // An unparsable row fails the test, and the encoding of a default json::Value is handed on in
  // its place.
  auto tree = json::parse(row);
  EXPECT_TRUE(tree) << row;
  return parseResource(json::encode(tree ? *tree : json::Value()));
}

// Every common row field except chart_name and values, with a null message.
const std::string kBase =
    R"("id":"22222222-2222-4222-8222-222222222222","user_id":"11111111-1111-4111-8111-111111111111",)"
    R"("chart_version":"0.0","status":"synced","message":null,"created_at":"2024-01-01T00:00:00Z",)"
    R"("updated_at":"2024-01-02T00:00:00Z","deleted":false)";
// App row fields without values: callers append values or leave them absent.
const std::string kApp = R"("chart_name":"vantora-app",)" + kBase;

// Wraps the app fields and the given values text into one row object.
std::string appRow(const std::string& values) { return "{" + kApp + R"(,"values":)" + values + "}"; }

// Values of the usual app form, with env, ports, public access and a tier.
const std::string kValues =
    R"({"name":"web","projectId":"33333333-3333-4333-8333-333333333333",)"
    R"("container":{"image":"registry.test/web:1"},"env":{"A":"1","DATABASE_URL":"postgres://db/app"},)"
    R"("ports":[{"expose":true,"number":8080}],"publicAccess":{"enabled":true,"domain":""},"resourceTier":"t1"})";

// One row under test, with its name and text, and whether readRow should handle it itself.
struct RowCase {
  const char* name;
  std::string row;
  bool direct;  // read straight from the text (else left to the tree path)
};

// Built once and shared by the row, payload and cache tests. The first group must be read
// directly. The second group must be declined by readRow: repeated or case-differing keys,
// surrogate escapes, ports that are not plain integers, wrong kinds, unknown charts and rows that
// are not objects.
const std::vector<RowCase>& rowCases() {
  static const std::vector<RowCase> cases = {
      // The usual forms.
      {"app", appRow(kValues), true},
      {"app with white space", " { " + kApp + R"( , "values" : { "name" : "w" , "ports" : [ ] } } )", true},
      {"app, members in another order", R"({"values":{"name":"w"},)" + kApp + "}", true},
      {"repeated row field, the later one first", R"({"values":{},"deleted":true,)" + kApp + "}", false},
      {"project", R"({"chart_name":"vantora-project",)" + kBase + R"(,"values":{"name":"p","userId":null}})", true},
      {"volume without values", R"({"chart_name":"vantora-volume",)" + kBase + "}", true},
      {"dns with any values", R"({"chart_name":"vantora-dns",)" + kBase + R"(,"values":[1,{"x":2.5e3}]})", true},
      {"nulls keep defaults",
       R"({"id":null,"user_id":null,"chart_name":"vantora-app","chart_version":null,"status":null,)"
       R"("message":"m","created_at":null,"updated_at":null,"deleted":null,"values":{"name":null,"projectId":null,)"
       R"("source":null,"container":null,"secrets":null,"env":null,"ports":null,"publicAccess":null,"resourceTier":null}})",
       true},
      {"every app field",
       appRow(R"({"source":{"enabled":true,"url":"https://git/x","ref":"main","secretName":"s","type":"git"},)"
              R"("container":{"image":"i","pullSecretName":"p"},"ports":[null,{"number":-0},{"expose":false}],)"
              R"("publicAccess":{"enabled":false,"domain":"d.example","baseDomain":"example"},"env":{}})"),
       true},
      {"unknown keys are ignored", appRow(R"({"name":"w","extra":{"deep":[1,2,{"env":true}]},"Ex":1.5})"), true},
      {"escapes and UTF-8",
       appRow(R"({"name":"w\u00e9\n\"\\\/\t\u003c","env":{"K\u0041":"caf\u00e9 \u2028 ü","B":null}})"), true},
      {"invalid UTF-8 becomes U+FFFD", appRow("{\"name\":\"a\xff\xc3(b\xed\xa0\x80\"}"), true},
      {"boolean env is no map", appRow(R"({"name":"w","env":true})"), true},
      {"boolean env false", appRow(R"({"name":"w","env" : false})"), true},
      {"repeated env entry: the last wins", appRow(R"({"env":{"A":"1","B":"2","A":"3"}})"), true},
      // Rows the tree path decides.
      {"surrogate pair escape", appRow(R"({"name":"\ud83d\ude00"})"), false},
      {"lone surrogate escape", appRow(R"({"name":"\udc00x"})"), false},
      {"key differing in case", appRow(R"({"name":"a","NAME":"b"})"), false},
      {"row key differing in case", R"({"STATUS":"deploying",)" + kApp + R"(,"values":{}})", false},
      {"non-ASCII key", appRow(R"({"ſecrets":[1]})"), false},
      {"Kelvin sign key", R"({"chart_name":"vantora-project","\u212a":1,)" + kBase + R"(,"values":{}})", false},
      {"repeated field", appRow(R"({"name":"a","name":"b"})"), false},
      {"repeated object field", appRow(R"({"source":{"url":"u"},"source":{"ref":"r"}})"), false},
      {"repeated row field", "{" + kApp + R"(,"status":"x","values":{}})", false},
      {"repeated values", appRow(R"({"name":"a"})").insert(1, R"("values":{"name":"b"},)"), false},
      {"wrong kind", appRow(R"({"name":7})"), false},
      {"wrong kind of port number", appRow(R"({"ports":[{"number":"80"}]})"), false},
      {"float port number", appRow(R"({"ports":[{"number":80.0}]})"), false},
      {"fractional port number", appRow(R"({"ports":[{"number":80.5}]})"), false},
      {"exponent port number", appRow(R"({"ports":[{"number":8e1}]})"), false},
      {"huge port number", appRow(R"({"ports":[{"number":123456789012345678901234567890}]})"), false},
      {"uint64 port number", appRow(R"({"ports":[{"number":18446744073709551615}]})"), false},
      {"port that is no object", appRow(R"({"ports":[7]})"), false},
      {"bad project id", appRow(R"({"projectId":"nope"})"), false},
      {"bad row id", R"({"chart_name":"vantora-dns","id":"x"})", false},
      {"secrets", appRow(R"({"secrets":[{"b":1,"a":{"env":true}},null]})"), false},
      {"boolean env entry", appRow(R"({"env":{"env":true}})"), false},
      {"env entry of another kind", appRow(R"({"env":{"A":1}})"), false},
      {"null values", appRow("null"), false},
      {"values that are no object", appRow("[]"), false},
      {"app without values", "{" + kApp + "}", false},
      {"credential", R"({"chart_name":"vantora-credential",)" + kBase + R"(,"values":{"provider":"github"}})", false},
      {"cert is an unknown chart", R"({"chart_name":"vantora-cert",)" + kBase + R"(,"values":{}})", false},
      {"no chart", "{" + kBase + "}", false},
      {"row that is no object", "[1]", false},
      {"null row", "null", false},
      {"string row", R"("row")", false},
  };
  return cases;
}

// For each row, a direct result must exist exactly when the case says so. Declined rows are
// checked only for being declined.
TEST(SnapshotRows, DirectReadMatchesTheTreePath) {
  for (const auto& c : rowCases()) {
    SCOPED_TRACE(c.name);
    const ParsedResource tree = throughTree(c.row);
    const std::optional<Resource> direct = readRow(c.row);
    EXPECT_EQ(direct.has_value(), c.direct);
    if (!direct) continue;
    // A row that is read directly must be one the tree path accepts with no warning. Its
    // description must then equal the tree's.
    EXPECT_FALSE(tree.error) << tree.error->text();
    EXPECT_EQ(describe(ParsedResource{*direct, std::nullopt}), describe(tree));
  }
}

// The payload text as the reader hands it over, against json::parse and
// the tree decoder.
void expectSameOutcome(const std::string& payload) {
  // The payload must be valid JSON. The text decoder and the tree decoder must then agree on
  // records, warnings or error text.
  auto tree = json::parse(payload);
  ASSERT_TRUE(tree) << payload;
  EXPECT_EQ(describe(decodeSnapshotText(payload)), describe(decodeSnapshot(*tree))) << payload;
}

// Joins rows with commas and no leading separator. For example, rows a and b give [a,b] inside the
// usual data wrapper.
std::string rowsPayload(const std::vector<std::string>& rows) {
  std::string text = R"({"data":{"vantora_cloud_resources":[)";
  for (std::size_t i = 0; i < rows.size(); ++i) text += (i ? "," : "") + rows[i];
  return text + "]}}";
}

// Every case row, both accepted and skipped, goes into one array, so warning order is compared
// too. An empty array is also checked.
TEST(SnapshotText, AllRowsTogetherMatchTheTreePath) {
  std::vector<std::string> rows;
  for (const auto& c : rowCases()) rows.push_back(c.row);
  expectSameOutcome(rowsPayload(rows));
  expectSameOutcome(rowsPayload({}));
}

// Covers payload shapes: data missing, null or of the wrong kind; a key in another case; repeated
// data or row keys in both orders; an escaped key; a lone surrogate key; and nesting deeper than
// the cursor goes.
TEST(SnapshotText, PayloadShapesMatchTheTreePath) {
  const std::string row = appRow(kValues);
  const std::string rows = "[" + row + "]";
  const char* const shapes[] = {
      "{}",
      R"({"data":null})",
      R"({"data":[]})",
      R"({"data":{}})",
      R"({"data":{"vantora_cloud_resources":{}}})",
      R"({"data":{"vantora_cloud_resources":null}})",
      R"({"Data":{"vantora_cloud_resources":[]}})",
      R"({"errors":[{"message":"x"}],"data":{"other":1,"vantora_cloud_resources":ROWS}})",
      R"({"data":{"vantora_cloud_resources":ROWS},"data":{"vantora_cloud_resources":[]}})",
      R"({"data":{"vantora_cloud_resources":[]},"data":{"vantora_cloud_resources":ROWS}})",
      R"({"data":{"vantora_cloud_resources":ROWS},"data":{}})",
      R"({"data":{"vantora_cloud_resources":ROWS},"data":7})",
      R"({"data":{"vantora_cloud_resources":ROWS,"vantora_cloud_resources":[]}})",
      R"({"data":{"vantora_cloud_resources":ROWS,"vantora_cloud_resources":"x"}})",
      R"({"d\u0061ta":{"vantora_cloud_resources":ROWS}})",
      R"({"data":{"vantora_cloud_resources":ROWS},"\ud800":1})",
      R"({"data":{"vantora_cloud_resources":ROWS,"deep":DEEP}})",
      R"({"data":{"vantora_cloud_resources":[{"chart_name":"vantora-dns","x":DEEP}]}})",
  };
  // Deeper than json::Cursor steps.
  const std::string deep = std::string(300, '[') + std::string(300, ']');
  // Each shape is taken by value, so the replacements edit a copy.
  for (std::string shape : shapes) {
    // Each shape holds each placeholder at most once, so replacing the first occurrence is enough.
    if (auto at = shape.find("ROWS"); at != std::string::npos) shape.replace(at, 4, rows);
    if (auto at = shape.find("DEEP"); at != std::string::npos) shape.replace(at, 4, deep);
    // The trace is cut short because DEEP alone adds 600 characters.
    SCOPED_TRACE(shape.substr(0, 120));
    expectSameOutcome(shape);
  }
}

TEST(SnapshotText, RowsOfTheUsualFormAreFoundAndReadDirectly) {
  const std::string payload = rowsPayload({appRow(kValues), " " + appRow(kValues) + "\n"});
  // Each located row comes back as its own text without the white space around it. The second row,
  // padded with a space and a newline, therefore equals the first.
  auto rows = locateRows(payload);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ(rows->at(0), appRow(kValues));
  EXPECT_EQ(rows->at(1), appRow(kValues));
  // Rows that are not an array, or a number whose exponent is out of range, give no located rows.
  EXPECT_FALSE(locateRows(R"({"data":{"vantora_cloud_resources":{}}})"));
  EXPECT_FALSE(locateRows(R"({"data":{"vantora_cloud_resources":[1.5e999]}})"));
}

// The cache keeps the rows' text and decodes them as they are read: every
// read gives the records the tree path makes, of the kind asked for, with
// the message kept alive by the cache alone.
TEST(SnapshotCache, ReadsGiveTheRecordsOfTheTreePath) {
  std::vector<std::string> rows;
  for (const auto& c : rowCases()) rows.push_back(c.row);
  // A second row with the first row's id: look-ups find the first.
  const std::string firstApp = appRow(kValues);
  std::string sameID = firstApp;
  // The literal `"status":"synced"` is 17 characters long, so only that field changes and the id
  // stays the same.
  sameID.replace(sameID.find(R"("status":"synced")"), 17, R"("status":"second")");
  rows.push_back(sameID);
  const std::string payload = rowsPayload(rows);
  auto tree = json::parse(payload);
  ASSERT_TRUE(tree);
  auto expected = decodeSnapshot(*tree);
  ASSERT_TRUE(expected);

  ResourceCache cache;
  {
    // The prefix {"payload": is 11 characters long, so substr(11, payload.size()) is exactly the
    // payload text inside the message.
    auto message = std::make_shared<const std::string>("{\"payload\":" + payload + "}");
    const graphql::Payload received(message, std::string_view(*message).substr(11, payload.size()));
    // The block ends here, so the test's own message pointer and Payload are gone before the cache
    // is read.
    ASSERT_TRUE(processSubscriptionPayload(cache, received, core::log::logger()));
  }
  std::string all, want, apps, wantApps;
  std::size_t projects = 0, integrations = 0;
  for (const auto& r : cache.Resources()) all += describe(r);
  // Builds the expected text, app-only text and per-kind counts from the tree decoder's result
  // set.
  for (const auto& r : expected->resources()) {
    want += describe(r);
    if (r.as<AppResource>() != nullptr) wantApps += describe(r);
    projects += r.as<ProjectResource>() != nullptr;
    integrations += r.as<IntegrationResource>() != nullptr;
  }
  EXPECT_EQ(all, want);
  // Each app yielded by the typed walk is wrapped back into a Resource so it can be described the
  // same way.
  cache.ForEachOf<AppResource>([&](const AppResource& a) { apps += describe(Resource(a)); });
  EXPECT_EQ(apps, wantApps);
  EXPECT_FALSE(apps.empty());
  EXPECT_EQ(cache.Projects().size(), projects);
  EXPECT_EQ(cache.Integrations().size(), integrations);

  auto found = cache.ResourceByID(*core::Uuid::parse("22222222-2222-4222-8222-222222222222"));
  ASSERT_TRUE(found);
  // Two rows share this id. The lookup returns the first, so the status is "synced" and not
  // "second".
  EXPECT_EQ(found->GetStatus(), "synced");
  // An id that no row has is not found.
  EXPECT_FALSE(cache.ResourceByID(*core::Uuid::parse("99999999-9999-4999-8999-999999999999")));
}

}  // namespace
}  // namespace vt::resources
