// The deploy's platform half that picks what it deploys into: the project
// found or created by name, and the app identity reused or made. Driven
// through a real resource manager against a loopback platform that pushes
// one result set and records every mutation.
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "appconfig/local_config.h"
#include "core/log.h"
#include "deploy/pipeline.h"
#include "json/encode.h"
#include "json/parse.h"
#include "resources/manager.h"

namespace vt::deploy {
namespace {

namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;

// kCreated is the id the loopback returns for every successful insert, so tests can tell a created
// resource from one that was listed.
const char* const kUser = "11111111-1111-4111-8111-111111111111";
const char* const kProject = "22222222-2222-4222-8222-222222222222";
const char* const kCreated = "99999999-9999-4999-8999-999999999999";

// Builds one row of the subscription result. created_at and updated_at share one value, and
// "values" carries the chart-specific fields.
json::Value row(const char* id, const char* chart, json::Value values, const char* status, const char* updated) {
  return {{"id", id},         {"user_id", kUser},           {"chart_name", chart},   {"chart_version", "0.0"},
          {"status", status}, {"message", nullptr},         {"created_at", updated}, {"updated_at", updated},
          {"deleted", false}, {"values", std::move(values)}};
}

// A project row records its owner as kUser in both the row and its values.
json::Value projectRow(const char* id, const char* name) {
  return row(id, "vantora-project", {{"name", name}, {"userId", kUser}}, "synced", "2024-01-01T00:00:00Z");
}

// Every app row belongs to kProject and differs only in name, status and update time.
json::Value appRow(const char* id, const char* name, const char* status, const char* updated) {
  return row(id, "vantora-app", {{"name", name}, {"projectId", kProject}}, status, updated);
}

// GraphQL over one loopback port: a websocket subscription answered with
// `rows`, and mutations over HTTP POST, each recorded. A create is answered
// with kCreated, or with a GraphQL error when `refuseCreates`.
class LoopbackPlatform {
 public:
  // Binding to port 0 lets the OS pick a free port, which is read back before the accept thread
  // starts so that endpoint() is valid as soon as construction ends.
  explicit LoopbackPlatform(json::Value rows, bool refuseCreates = false)
      : rows_(std::move(rows)), refuseCreates_(refuseCreates) {
    acceptor_.open(tcp::v4());
    acceptor_.bind({boost::asio::ip::make_address("127.0.0.1"), 0});
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    acceptor_thread_ = std::thread([this] { acceptLoop(); });
  }
  // stop_ is set before the wake-up connect, so the accept that this connection completes sees the
  // flag and ends the loop. The acceptor thread is joined before the connection threads because it
  // is the only one that appends to connections_.
  ~LoopbackPlatform() {
    stop_ = true;
    boost::system::error_code ec;
    tcp::socket wake(ioc_);
    wake.connect({boost::asio::ip::make_address("127.0.0.1"), port_}, ec);  // ends the blocking accept
    acceptor_thread_.join();
    for (auto& t : connections_) t.join();
  }
  LoopbackPlatform(const LoopbackPlatform&) = delete;
  LoopbackPlatform& operator=(const LoopbackPlatform&) = delete;

  [[nodiscard]] std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1/graphql"; }
  // The variables of every mutation so far whose document names `field`.
  [[nodiscard]] std::vector<json::Value> mutations(const std::string& field) {
    std::lock_guard lock(mu_);
    std::vector<json::Value> out;
    for (const auto& m : mutations_) {
      if (m["query"].get<std::string>().find(field) != std::string::npos) out.push_back(m["variables"]);
    }
    return out;
  }

 private:
  // Each accepted socket is served on its own thread, which is kept until the destructor.
  void acceptLoop() {
    for (;;) {
      tcp::socket socket(ioc_);
      boost::system::error_code ec;
      acceptor_.accept(socket, ec);
      if (ec || stop_) return;
      connections_.emplace_back([this, s = std::move(socket)]() mutable { serve(std::move(s)); });
    }
  }
  // Serves exactly one request per connection; the reply disables keep-alive and the socket is
  // shut down afterwards.
  void serve(tcp::socket socket) {
    boost::system::error_code ec;
    beast::flat_buffer buf;
    http::request<http::string_body> req;
    http::read(socket, buf, req, ec);
    if (ec) return;
    // A websocket upgrade is handed to the subscription path and is never recorded as a mutation.
    if (websocket::is_upgrade(req)) return subscription(std::move(socket), req);
    // Every other request is recorded before it is answered, so mutations() sees even the creates
    // that get refused.
    const json::Value body = *json::parse(req.body());
    {
      std::lock_guard lock(mu_);
      mutations_.push_back(body);
    }
    json::Value answer;
    // Any document without the insert field is answered as an update by primary key echoing
    // variables.id. That reply also serves the soft deletes sent as updates.
    if (body["query"].get<std::string>().find("insert_vantora_cloud_resources_one") == std::string::npos) {
      answer = {{"data", {{"update_vantora_cloud_resources_by_pk", {{"id", body["variables"]["id"]}}}}}};
    } else if (refuseCreates_) {
      // A GraphQL-level error with null data, which is what the refusal test expects to surface as
      // "mutation error: name taken".
      answer = {{"data", nullptr}, {"errors", json::Value::array({{{"message", "name taken"}}})}};
    } else {
      answer = {{"data", {{"insert_vantora_cloud_resources_one", {{"id", kCreated}}}}}};
    }
    http::response<http::string_body> res{http::status::ok, req.version()};
    res.set(http::field::content_type, "application/json");
    res.keep_alive(false);
    res.body() = json::encode(answer);
    res.prepare_payload();
    http::write(socket, res, ec);
    socket.shutdown(tcp::socket::shutdown_both, ec);
  }
  // Speaks the graphql-ws subprotocol: "connection_init" gets an ack and "start" gets one "data"
  // message carrying rows_ under the id it came with. Anything else is ignored, and the loop ends
  // when a read fails.
  void subscription(tcp::socket socket, const http::request<http::string_body>& req) {
    websocket::stream<tcp::socket> ws(std::move(socket));
    // The accept response must name the "graphql-ws" subprotocol for the client to take it.
    ws.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& r) { r.set(http::field::sec_websocket_protocol, "graphql-ws"); }));
    boost::system::error_code ec;
    ws.accept(req, ec);
    while (!ec) {
      beast::flat_buffer in;
      ws.read(in, ec);
      if (ec) return;
      const json::Value msg = *json::parse(beast::buffers_to_string(in.data()));
      json::Value reply;
      if (msg["type"] == "connection_init") reply = {{"type", "connection_ack"}};
      if (msg["type"] == "start") {
        reply = {{"type", "data"}, {"id", msg["id"]}, {"payload", {{"data", {{"vantora_cloud_resources", rows_}}}}}};
      }
      if (!reply.is_null()) ws.write(boost::asio::buffer(json::encode(reply)), ec);
    }
  }

  json::Value rows_;
  bool refuseCreates_;
  boost::asio::io_context ioc_;
  tcp::acceptor acceptor_{ioc_};
  unsigned short port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptor_thread_;
  // Written by the accepting thread and read by the destructor only after that thread has been
  // joined, so it needs no lock.
  std::vector<std::thread> connections_;  // touched by the accepting thread only until it is joined
  // Guards mutations_, which connection threads append to while the test thread reads it.
  std::mutex mu_;
  std::vector<json::Value> mutations_;
};

// A manager connected to `platform` that has applied its first result set.
std::unique_ptr<resources::ResourceManager> connectedManager(LoopbackPlatform& platform) {
  auto mgr = resources::ResourceManager::New(platform.endpoint(), {}, core::log::logger(), *core::Uuid::parse(kUser));
  EXPECT_TRUE(mgr) << mgr.error().text();
  if (!mgr) return nullptr;
  EXPECT_TRUE((*mgr)->Updates().receive(nullptr, std::chrono::seconds(10)).has_value()) << "no result set";
  return std::move(*mgr);
}

// Looks up an existing name, then a name differing only in letter case, which must lead to a
// create.
TEST(EnsureProject, ExistingNameIsUsedAndAnotherIsCreated) {
  LoopbackPlatform platform(json::Value::array({projectRow(kProject, "prod")}));
  auto mgr = connectedManager(platform);
  ASSERT_TRUE(mgr);
  const core::Context ctx;
  const core::Uuid user = *core::Uuid::parse(kUser);

  ::testing::internal::CaptureStdout();
  auto existing = ensureProject(*mgr, ctx, "prod", user);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "  ℹ️   Using existing project: prod\n");
  ASSERT_TRUE(existing) << existing.error().text();
  EXPECT_EQ(existing->toString(), kProject);
  // Reusing a project must send no insert.
  EXPECT_TRUE(platform.mutations("insert_").empty());

  ::testing::internal::CaptureStdout();
  auto created = ensureProject(*mgr, ctx, "Prod", user);  // the name must match exactly
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "  ℹ️   Creating project: Prod\n  ✅  Project 'Prod' created\n");
  ASSERT_TRUE(created) << created.error().text();
  EXPECT_EQ(created->toString(), kCreated);
  const auto inserts = platform.mutations("insert_");
  ASSERT_EQ(inserts.size(), 1u);
  EXPECT_EQ(inserts[0]["object"]["chart_name"], "vantora-project");
  EXPECT_EQ(inserts[0]["object"]["values"], json::Value({{"name", "Prod"}, {"userId", kUser}}));
}

// With no rows and creates refused, the insert error is wrapped with the project name in front.
TEST(EnsureProject, RefusedCreationNamesTheProject) {
  LoopbackPlatform platform(json::Value::array(), /*refuseCreates=*/true);
  auto mgr = connectedManager(platform);
  ASSERT_TRUE(mgr);
  ::testing::internal::CaptureStdout();
  auto r = ensureProject(*mgr, core::Context(), "prod", *core::Uuid::parse(kUser));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "  ℹ️   Creating project: prod\n");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "failed to create project 'prod': failed to create resource: mutation error: name taken");
}

// Four rows are named "web" regardless of case; "api" is not one of them. By updated_at the newest
// is "Web", which is reused even though it is spelled differently. The "failed" and
// "CrashLoopBackOff" namesakes are deleted, while the older synced one stays.
TEST(ChooseAppIdentity, NewestNamesakeIsReusedAndFailedLeftoversDeleted) {
  const char* oldFailed = "00000000-0000-4000-8000-00000000000a";
  const char* newest = "00000000-0000-4000-8000-00000000000c";
  const char* olderSynced = "00000000-0000-4000-8000-00000000000b";
  const char* middleFailed = "00000000-0000-4000-8000-00000000000d";
  LoopbackPlatform platform(json::Value::array({
      projectRow(kProject, "prod"),
      appRow(oldFailed, "web", "failed", "2024-01-01T00:00:00Z"),
      appRow(newest, "Web", "synced", "2024-04-01T00:00:00Z"),
      appRow(olderSynced, "WEB", "synced", "2024-02-01T00:00:00Z"),
      appRow(middleFailed, "web", "CrashLoopBackOff", "2024-03-01T00:00:00Z"),
      appRow("00000000-0000-4000-8000-00000000000e", "api", "failed", "2024-05-01T00:00:00Z"),
  }));
  auto mgr = connectedManager(platform);
  ASSERT_TRUE(mgr);
  appconfig::LocalConfig config;
  config.appName = "web";

  ::testing::internal::CaptureStdout();
  chooseAppIdentity(*mgr, core::Context(), config);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "  ⚠️  Found 4 apps named 'web' — reusing the latest and removing failed leftovers.\n");
  EXPECT_EQ(config.appId.toString(), newest);
  std::vector<json::Value> deleted;
  // Deletions are recognised by the "deleted: true" text in the mutation document; their variables
  // carry the id.
  for (const auto& vars : platform.mutations("deleted: true")) deleted.push_back(vars["id"]);
  // The order is most recently updated first: middleFailed was updated after oldFailed.
  EXPECT_EQ(deleted, (std::vector<json::Value>{middleFailed, oldFailed}));  // newest first, synced ones kept
}

// Covers three cases: an appId already set is kept, a single namesake is reused, and an unknown
// name gets a new id.
TEST(ChooseAppIdentity, KeptIdOrNoNamesakeTouchesNothing) {
  LoopbackPlatform platform(json::Value::array({appRow(kCreated, "web", "failed", "2024-01-01T00:00:00Z")}));
  auto mgr = connectedManager(platform);
  ASSERT_TRUE(mgr);

  appconfig::LocalConfig kept;
  kept.appName = "web";
  kept.appId = *core::Uuid::parse(kProject);
  chooseAppIdentity(*mgr, core::Context(), kept);
  EXPECT_EQ(kept.appId.toString(), kProject);

  appconfig::LocalConfig single;
  single.appName = "web";
  chooseAppIdentity(*mgr, core::Context(), single);
  EXPECT_EQ(single.appId.toString(), kCreated);  // a lone namesake is reused even when it failed

  appconfig::LocalConfig fresh;
  fresh.appName = "other";
  chooseAppIdentity(*mgr, core::Context(), fresh);
  // With no namesake a non-nil id is still assigned, and it is not the listed row's.
  EXPECT_FALSE(fresh.appId.isNil());
  EXPECT_NE(fresh.appId.toString(), kCreated);
  // No mutation of any kind was sent across the three calls.
  EXPECT_TRUE(platform.mutations("mutation").empty());
}

}  // namespace
}  // namespace vt::deploy
