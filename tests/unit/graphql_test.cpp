#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "graphql/client.h"
#include "net/websocket.h"

namespace vt::graphql {
namespace {

namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;

TEST(Addresses, WebsocketSchemeFollowsTheEndpoint) {
  EXPECT_EQ(websocketURL("https://api.example.com/v1/graphql"), "wss://api.example.com/v1/graphql");
  EXPECT_EQ(websocketURL("http://127.0.0.1:8080/v1/graphql"), "ws://127.0.0.1:8080/v1/graphql");
  EXPECT_EQ(websocketURL("wss://already"), "wss://already");
  EXPECT_EQ(websocketURL("htt"), "htt");
}

TEST(Addresses, CanonicalHeaderNames) {
  EXPECT_EQ(net::canonicalHeaderKey("x-hasura-user-id"), "X-Hasura-User-Id");
  EXPECT_EQ(net::canonicalHeaderKey("AUTHORIZATION"), "Authorization");
  EXPECT_EQ(net::canonicalHeaderKey("content-type"), "Content-Type");
  EXPECT_EQ(net::canonicalHeaderKey("bad header"), "bad header");
}

TEST(Variables, ToMapStringAny) {
  EXPECT_EQ(toMapStringAny(json::Value()), json::Value::object());
  EXPECT_EQ(toMapStringAny(json::Value::array({1, 2})), json::Value::object());
  json::Value obj = {{"id", "x"}};
  EXPECT_EQ(toMapStringAny(obj), obj);
}

std::unique_ptr<Client> clientFor(const std::string& endpoint, std::vector<Option> options = {}) {
  auto headers = std::make_shared<const Headers>(Headers{{"x-hasura-user-id", "u1"}, {"Authorization", "Bearer t"}});
  return Client::NewClient(endpoint, headers, std::chrono::milliseconds(0), log::logger(), options);
}

TEST(Lifecycle, CloseWithoutConnectAndRefusedDial) {
  auto c = clientFor("http://127.0.0.1:9/v1/graphql");
  EXPECT_FALSE(c->IsConnected());
  auto dial = c->Connect();
  ASSERT_FALSE(dial);
  EXPECT_EQ(dial.error().text().rfind("failed to connect to GraphQL: ", 0), 0u) << dial.error().text();
  EXPECT_TRUE(c->Close());
}

// A one-connection websocket server on a loopback port: records what the
// client sends and plays a script of messages.
class ScriptedServer {
 public:
  using Script = std::function<void(websocket::stream<tcp::socket>&, ScriptedServer&)>;
  explicit ScriptedServer(Script script) : acceptor_(ioc_, tcp::endpoint(tcp::v4(), 0)) {
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this, script] {
      try {
        tcp::socket socket(ioc_);
        acceptor_.accept(socket);
        websocket::stream<tcp::socket> ws(std::move(socket));
        ws.accept();
        script(ws, *this);
      } catch (const std::exception&) {
        // The client went away: the script is over.
      }
      done_ = true;
    });
  }
  ~ScriptedServer() {
    boost::system::error_code ec;
    acceptor_.close(ec);
    if (thread_.joinable()) thread_.join();
  }
  std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1/graphql"; }
  json::Value readJSON(websocket::stream<tcp::socket>& ws) {
    beast::flat_buffer buf;
    ws.read(buf);
    auto v = *json::parse(beast::buffers_to_string(buf.data()));
    std::lock_guard<std::mutex> lock(mu_);
    received_.push_back(v);
    return v;
  }
  std::vector<json::Value> received() {
    std::lock_guard<std::mutex> lock(mu_);
    return received_;
  }
  std::atomic<bool> done_{false};

 private:
  boost::asio::io_context ioc_;
  tcp::acceptor acceptor_;
  unsigned short port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::vector<json::Value> received_;
};

void send(websocket::stream<tcp::socket>& ws, const json::Value& v) { ws.write(boost::asio::buffer(json::encode(v))); }

bool eventually(const std::function<bool()>& cond) {
  for (int i = 0; i < 300 && !cond(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return cond();
}

TEST(Subscriptions, FullQueueDropsAndUnknownIdsAreIgnored) {
  std::promise<void> finish;
  auto finished = finish.get_future().share();
  ScriptedServer server([&](auto& ws, ScriptedServer& s) {
    EXPECT_EQ(s.readJSON(ws)["type"], "connection_init");
    auto start = s.readJSON(ws);
    const std::string id = start["id"];
    send(ws, {{"type", "connection_ack"}});
    send(ws, {{"type", "data"}, {"id", "sub_unknown"}, {"payload", {{"n", -1}}}});
    for (int n = 1; n <= 101; ++n) send(ws, {{"type", "data"}, {"id", id}, {"payload", {{"n", n}}}});
    send(ws, {{"type", "ka"}});
    finished.wait();
  });
  auto c = clientFor(server.endpoint());
  Context ctx;
  auto queue = c->Subscribe(ctx, "subscription { x }", json::Value::object());
  ASSERT_TRUE(queue) << queue.error().text();
  ASSERT_TRUE(eventually([&] { return (*queue)->size() == 100; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ((*queue)->size(), 100u);
  for (int n = 1; n <= 100; ++n) EXPECT_EQ((*(*queue)->tryReceive())["n"], n);
  EXPECT_FALSE((*queue)->tryReceive());

  auto init = server.received().at(0);
  EXPECT_EQ(init["payload"], json::Value({{"Authorization", "Bearer t"}, {"x-hasura-user-id", "u1"}}));
  auto start = server.received().at(1);
  EXPECT_EQ(start["type"], "start");
  EXPECT_EQ(std::string(start["id"]).rfind("sub_", 0), 0u);
  EXPECT_EQ(start["payload"]["query"], "subscription { x }");
  finish.set_value();
}

TEST(Subscriptions, CompleteClosesTheQueueAndSendsStop) {
  ScriptedServer server([&](auto& ws, ScriptedServer& s) {
    s.readJSON(ws);
    auto start = s.readJSON(ws);
    send(ws, {{"type", "complete"}, {"id", start["id"]}});
    auto stop = s.readJSON(ws);
    EXPECT_EQ(stop["type"], "stop");
    EXPECT_EQ(stop["id"], start["id"]);
    beast::flat_buffer buf;
    ws.read(buf);  // until the client leaves
  });
  auto c = clientFor(server.endpoint());
  Context ctx;
  auto queue = c->Subscribe(ctx, "subscription { x }", json::Value::object());
  ASSERT_TRUE(queue);
  EXPECT_FALSE((*queue)->receive(nullptr, std::chrono::seconds(5)));
  EXPECT_TRUE((*queue)->closed());
  ASSERT_TRUE(eventually([&] { return server.received().size() == 3; }));
}

TEST(Subscriptions, NonObjectMessageDisconnectsAndRunsTheReconnectHandler) {
  std::atomic<int> reconnects{0};
  ScriptedServer server([&](auto& ws, ScriptedServer& s) {
    s.readJSON(ws);
    s.readJSON(ws);
    send(ws, json::Value::array({1, 2}));
    beast::flat_buffer buf;
    ws.read(buf);
  });
  auto c = clientFor(server.endpoint(), {WithReconnectHandler([&] { ++reconnects; })});
  Context ctx;
  auto queue = c->Subscribe(ctx, "subscription { x }", json::Value::object());
  ASSERT_TRUE(queue);
  ASSERT_TRUE(eventually([&] { return reconnects == 1; }));
  EXPECT_FALSE(c->IsConnected());
}

TEST(Subscriptions, ConnectionErrorIsKeptAsTheRefusal) {
  ScriptedServer server([&](auto& ws, ScriptedServer& s) {
    s.readJSON(ws);
    send(ws, {{"type", "connection_error"}, {"payload", {{"message", "bad token"}}}});
    ws.close(websocket::close_code::policy_error);
  });
  std::atomic<int> reconnects{0};
  auto c = clientFor(server.endpoint(), {WithReconnectHandler([&] { ++reconnects; })});
  ASSERT_TRUE(c->Connect());
  ASSERT_TRUE(eventually([&] { return reconnects == 1; }));
  EXPECT_EQ(c->ConnectionRefusal(), std::optional<std::string>("bad token"));
}

TEST(Subscriptions, SilenceAfterKeepAliveCountsAsDropped) {
  std::promise<void> finish;
  auto finished = finish.get_future().share();
  ScriptedServer server([&](auto& ws, ScriptedServer& s) {
    s.readJSON(ws);
    send(ws, {{"type", "connection_ack"}});
    send(ws, {{"type", "ka"}});
    finished.wait_for(std::chrono::seconds(5));
  });
  std::atomic<int> reconnects{0};
  auto c = clientFor(server.endpoint(),
                     {WithReconnectHandler([&] { ++reconnects; }), WithSilenceLimit(std::chrono::milliseconds(200))});
  ASSERT_TRUE(c->Connect());
  ASSERT_TRUE(eventually([&] { return reconnects == 1; }));
  finish.set_value();
}

}  // namespace
}  // namespace vt::graphql
