/*
 * Unit tests for the GraphQL client: the address and header helpers, the message reader checked
 * against a whole json::parse, subscriptions and reconnects against websocket servers on loopback
 * ports, and the task helpers. ScriptedServer takes one connection on its own thread and runs a
 * script lambda, recording each JSON message it reads so the test thread can inspect them
 * afterwards. DroppingServer closes every connection after its first message, which drives the
 * client through repeated reconnects. Footprint reads /proc to count threads and mappings. The
 * tests synchronise with promises and with eventually(), which polls a condition for about three
 * seconds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <set>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "core/quoted_text.h"
#include "graphql/client.h"
#include "graphql/tasks.h"
#include "json/encode.h"
#include "json/parse.h"
#include "net/websocket.h"

namespace vt::graphql {
namespace {

namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;

// A scheme other than http or https comes back as given, and so does text too short to hold one.
TEST(Addresses, WebsocketSchemeFollowsTheEndpoint) {
  EXPECT_EQ(websocketURL("https://api.example.com/v1/graphql"), "wss://api.example.com/v1/graphql");
  EXPECT_EQ(websocketURL("http://127.0.0.1:8080/v1/graphql"), "ws://127.0.0.1:8080/v1/graphql");
  EXPECT_EQ(websocketURL("wss://already"), "wss://already");
  EXPECT_EQ(websocketURL("htt"), "htt");
}

// Each dash-separated word is capitalised and the rest lowercased; a name that holds a space comes
// back unchanged.
TEST(Addresses, CanonicalHeaderNames) {
  EXPECT_EQ(net::canonicalHeaderKey("x-hasura-user-id"), "X-Hasura-User-Id");
  EXPECT_EQ(net::canonicalHeaderKey("AUTHORIZATION"), "Authorization");
  EXPECT_EQ(net::canonicalHeaderKey("content-type"), "Content-Type");
  EXPECT_EQ(net::canonicalHeaderKey("bad header"), "bad header");
}

// Null and arrays both become an empty object; an object passes through equal to itself.
TEST(Variables, ToMapStringAny) {
  EXPECT_EQ(toMapStringAny(json::Value()), json::Value::object());
  EXPECT_EQ(toMapStringAny(json::Value::array({1, 2})), json::Value::object());
  json::Value obj = {{"id", "x"}};
  EXPECT_EQ(toMapStringAny(obj), obj);
}

// A message as the reader decodes it, against json::parse of all of it.
TEST(Messages, ReadAsTheWholeParseReadsThem) {
  // Pairs raw text with whether the reader should keep a data payload as its undecoded text.
  struct Case {
    std::string text;
    bool payloadAsText;  // a "data" payload handed over as its text
  };
  // A payload nested 300 arrays deep; its case expects no text payload, and whether it is read at
  // all follows json::parse.
  const std::string deep = std::string(300, '[') + std::string(300, ']');
  // The expected values come from json::parse's own handling of duplicate keys, escapes, bad UTF-8
  // bytes and numbers; for example, with "payload" given as an object and then as "later", the
  // text form is not kept.
  const Case cases[] = {
      {R"({"type":"data","id":"sub_1","payload":{"data":{"x":[1,{"y":null}]}}})", true},
      {" {\"id\" : \"s\" ,\n\"payload\":{ \"n\" : -0 } , \"type\":\"data\"} ", true},
      {R"({"type":"data","id":"s","payload":{"a":1},"payload":"later"})", false},
      {R"({"type":"data","id":"s","payload":"first","payload":{"b":2}})", true},
      {R"({"type":"ka","type":"data","id":7,"payload":{}})", true},
      {R"({"type":"data","type":1,"id":"s","payload":{}})", false},
      {R"({"typ\u0065":"d\u0061ta","id":"s\u00e9","payload":{"s":"\ud83d\ude00"}})", true},
      {R"({"type":"data","id":"\ud83d\ude00","payload":{}})", false},
      {R"({"type":"data","id":"s","payload":[1]})", false},
      {R"({"type":"data","id":"s"})", false},
      {R"({"type":"data","id":"s","payload":{"d":)" + deep + "}}", false},
      {R"({"type":"data","id":"s","payload":{"f":2.5,"big":123456789012345678901234567890}})", true},
      {"{\"type\":\"data\",\"id\":\"s\xff\",\"payload\":{\"k\xfe\":\"v\xc3\"}}", true},
      {R"({"type":"connection_ack"})", false},
      {R"({"type":"error","id":"s","payload":{"message":"m"}})", false},
      {R"({"type":"connection_error","payload":"no"})", false},
      // Not objects, or not JSON: nothing is read.
      {R"({"type":"data","id":"s","payload":{"n":1e400}})", false},
      {R"({"type":"data","id":"s","payload":{}} x)", false},
      {R"({"type":"data",})", false},
      {R"(["data"])", false},
      {"", false},
  };
  // readMessage must succeed exactly when json::parse gives an object, and type and id must match
  // its string members; an absent or non-string member reads as "", so the numeric id 7 gives "".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = readMessage(std::make_shared<const std::string>(c.text));
    auto want = json::parse(c.text);
    ASSERT_EQ(got.has_value(), want && want->is_object());
    if (!got) continue;
    auto member = [&](const char* key) {
      auto it = want->find(key);
      return it != want->end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    EXPECT_EQ(got->type, member("type"));
    EXPECT_EQ(got->id, member("id"));
    EXPECT_EQ(got->payload.text().has_value(), c.payloadAsText);
    // A data message carries its payload only when the parsed payload is an object (so [1] yields
    // null) and leaves whole null; any other type keeps the parsed message in whole and a null
    // payload.
    if (got->type == "data") {
      auto payload = want->find("payload");
      const json::Value p = payload != want->end() && payload->is_object() ? *payload : json::Value();
      EXPECT_EQ(json::encode(got->payload.value()), json::encode(p));
      EXPECT_TRUE(got->whole.is_null());
    } else {
      EXPECT_EQ(json::encode(got->whole), json::encode(*want));
      EXPECT_TRUE(got->payload.value().is_null());
    }
  }
}

// Every client carries these two headers; the full-queue test expects the connection_init payload
// to hold both exactly as given.
std::unique_ptr<Client> clientFor(const std::string& endpoint, std::vector<Option> options = {}) {
  auto headers = std::make_shared<const Headers>(Headers{{"x-hasura-user-id", "u1"}, {"Authorization", "Bearer t"}});
  return Client::NewClient(endpoint, headers, std::chrono::milliseconds(0), core::log::logger(), options);
}

// Loopback port 9 is expected to refuse; Connect's error must start with the fixed prefix, and
// Close must still succeed on a client that never connected.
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
  // Port 0 lets the system choose; the port is read back before the thread starts, so endpoint()
  // is valid at once. The thread accepts exactly one connection, and an exception from any step
  // ends the script quietly.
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
      // Set whether the script returned or threw.
      done_ = true;
    });
  }
  // Joins the server thread, so a script must be able to finish before anything it captures by
  // reference goes out of scope.
  ~ScriptedServer() {
    boost::system::error_code ec;
    acceptor_.close(ec);
    if (thread_.joinable()) thread_.join();
  }
  std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1/graphql"; }
  // Reads one whole message and dereferences the parse, so the client must send valid JSON; the
  // record is kept under mu_ for the test thread.
  json::Value readJSON(websocket::stream<tcp::socket>& ws) {
    beast::flat_buffer buf;
    ws.read(buf);
    auto v = *json::parse(beast::buffers_to_string(buf.data()));
    std::lock_guard<std::mutex> lock(mu_);
    received_.push_back(v);
    return v;
  }
  // A copy taken under the lock, so the caller needs no lock of its own.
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

// Sends the value as one encoded text message.
void send(websocket::stream<tcp::socket>& ws, const json::Value& v) { ws.write(boost::asio::buffer(json::encode(v))); }

// A script's last step: reads until the client closes the connection.
void untilTheClientLeaves(websocket::stream<tcp::socket>& ws) {
  // The read ends with an exception when the client closes, which ScriptedServer's thread catches.
  beast::flat_buffer buf;
  ws.read(buf);
}

// Polls up to 300 times at 10 ms, about 3 s, then tests once more so the result reflects the final
// state.
bool eventually(const std::function<bool()>& cond) {
  for (int i = 0; i < 300 && !cond(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return cond();
}

// A data message for an unknown id comes first, then 101 for the real subscription; the queue
// holds 100, so message 101 is dropped and the unknown one is never counted. The server stays
// connected until finish is set.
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
  core::Context ctx;
  auto queue = c->Subscribe(ctx, "subscription { x }", json::Value::object());
  ASSERT_TRUE(queue) << queue.error().text();
  ASSERT_TRUE(eventually([&] { return (*queue)->size() == 100; }));
  // A pause that would let a late 101st or unknown-id message show up as a size above 100.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ((*queue)->size(), 100u);
  // Messages 1 to 100 arrive in order; neither n = -1 nor n = 101 follows them.
  for (int n = 1; n <= 100; ++n) EXPECT_EQ((*queue)->tryReceive()->value()["n"], n);
  EXPECT_FALSE((*queue)->tryReceive());

  // The recorded messages are connection_init first, then start.
  auto init = server.received().at(0);
  EXPECT_EQ(init["payload"], json::Value({{"Authorization", "Bearer t"}, {"x-hasura-user-id", "u1"}}));
  auto start = server.received().at(1);
  EXPECT_EQ(start["type"], "start");
  EXPECT_EQ(std::string(start["id"]).rfind("sub_", 0), 0u);
  EXPECT_EQ(start["payload"]["query"], "subscription { x }");
  finish.set_value();
}

// After the server's complete, receive returns empty within 5 s and the queue is closed; the
// client must then send stop with the same id, making three recorded messages: init, start and
// stop.
TEST(Subscriptions, CompleteClosesTheQueueAndSendsStop) {
  ScriptedServer server([&](auto& ws, ScriptedServer& s) {
    s.readJSON(ws);
    auto start = s.readJSON(ws);
    send(ws, {{"type", "complete"}, {"id", start["id"]}});
    auto stop = s.readJSON(ws);
    EXPECT_EQ(stop["type"], "stop");
    EXPECT_EQ(stop["id"], start["id"]);
    untilTheClientLeaves(ws);
  });
  auto c = clientFor(server.endpoint());
  core::Context ctx;
  auto queue = c->Subscribe(ctx, "subscription { x }", json::Value::object());
  ASSERT_TRUE(queue);
  EXPECT_FALSE((*queue)->receive(nullptr, std::chrono::seconds(5)));
  EXPECT_TRUE((*queue)->closed());
  ASSERT_TRUE(eventually([&] { return server.received().size() == 3; }));
}

// A message read in many pieces (a result set of megabytes, in frames of
// 4 KiB, each read a few kilobytes at a time) arrives byte for byte, and the
// next message after it is read on its own.
TEST(Subscriptions, ALargeMessageInManyFramesArrivesWhole) {
  std::string blob;
  // At least 3u << 20 = 3,145,728 bytes of varied row tokens, so the text is not one repeated
  // pattern.
  for (unsigned long i = 0; blob.size() < (3u << 20); ++i) blob += "row-" + std::to_string(i * 7919 % 100003) + ";";
  const std::string payload = json::encode(json::Value({{"blob", blob}}));
  ScriptedServer server([&](auto& ws, ScriptedServer& s) {
    s.readJSON(ws);
    auto start = s.readJSON(ws);
    const std::string id = start["id"];
    // auto_fragment with a 4096-byte write buffer splits the message into frames of at most 4 KiB;
    // the frame text is built by hand so the payload bytes equal the encoded text.
    ws.auto_fragment(true);
    ws.write_buffer_bytes(4096);
    ws.write(boost::asio::buffer(R"({"type":"data","id":")" + id + R"(","payload":)" + payload + "}"));
    send(ws, {{"type", "data"}, {"id", id}, {"payload", {{"n", 2}}}});
    untilTheClientLeaves(ws);
  });
  auto c = clientFor(server.endpoint());
  core::Context ctx;
  auto queue = c->Subscribe(ctx, "subscription { x }", json::Value::object());
  ASSERT_TRUE(queue);
  auto first = (*queue)->receive(nullptr, std::chrono::seconds(10));
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->text());
  // Compared with == rather than EXPECT_EQ so that a failure prints only the size, not megabytes
  // of text.
  EXPECT_TRUE(*first->text() == payload) << "a message of " << first->text()->size() << " bytes";
  auto second = (*queue)->receive(nullptr, std::chrono::seconds(10));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->value(), json::Value({{"n", 2}}));
  ctx.cancel();
}

// The watcher of a subscription whose own context stays open ends with the
// client's close, which joins it: bounded, so that a close the watcher does
// not hear fails the test instead of hanging it.
TEST(Subscriptions, ClosingTheClientEndsAWatcherWhoseContextStaysOpen) {
  ScriptedServer server([&](auto& ws, ScriptedServer& s) {
    s.readJSON(ws);
    s.readJSON(ws);
    untilTheClientLeaves(ws);
  });
  auto c = clientFor(server.endpoint());
  // Never cancelled unless the bounded wait below fails.
  const core::Context open;
  auto queue = c->Subscribe(open, "subscription { x }", json::Value::object());
  ASSERT_TRUE(queue);
  // The client is destroyed on another thread so the test can bound the wait at 10 s; cancelling
  // the context on failure lets closed.wait() return.
  auto closed = std::async(std::launch::async, [client = std::move(c)]() mutable { client.reset(); });
  if (closed.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "the watcher did not hear the close";
    open.cancel();
  }
  closed.wait();
  // The queue is closed while the context is still open, so the client's close alone ended the
  // watcher.
  EXPECT_TRUE((*queue)->closed());
  EXPECT_FALSE(open.done());
}

// An array in place of an object must drop the connection and run the reconnect handler once; the
// server's last read waits for the client to go.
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
  core::Context ctx;
  auto queue = c->Subscribe(ctx, "subscription { x }", json::Value::object());
  ASSERT_TRUE(queue);
  ASSERT_TRUE(eventually([&] { return reconnects == 1; }));
  EXPECT_FALSE(c->IsConnected());
}

// The refusal is the server's text, quoted in the command's error: a long
// one is cut.
TEST(Subscriptions, ConnectionErrorIsKeptAsTheRefusal) {
  // A 1 MiB reason is kept as kQuotedTextLimit characters followed by kQuoteCutMark.
  const std::string longReason(1 << 20, 'r');
  const std::pair<std::string, std::string> cases[] = {
      {"bad token", "bad token"},
      {longReason, std::string(core::kQuotedTextLimit, 'r') + std::string(core::kQuoteCutMark)},
  };
  for (const auto& [reason, kept] : cases) {
    SCOPED_TRACE(reason.size());
    // A fresh server for each case, since ScriptedServer takes one connection; it closes with
    // policy_error after the refusal.
    ScriptedServer server([&](auto& ws, ScriptedServer& s) {
      s.readJSON(ws);
      send(ws, {{"type", "connection_error"}, {"payload", {{"message", reason}}}});
      ws.close(websocket::close_code::policy_error);
    });
    std::atomic<int> reconnects{0};
    auto c = clientFor(server.endpoint(), {WithReconnectHandler([&] { ++reconnects; })});
    // Connect succeeds before the refusal arrives; the refusal is seen through the reconnect
    // handler.
    ASSERT_TRUE(c->Connect());
    ASSERT_TRUE(eventually([&] { return reconnects == 1; }));
    EXPECT_EQ(c->ConnectionRefusal(), std::optional<std::string>(kept));
  }
}

// With a 200 ms silence limit, the server sends an ack and one ka and then stays quiet for up to 5
// s; the client must count that silence as a drop.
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

// An error for sub_stranger must not reach the handler; only the held subscription's id, with its
// sub_ prefix, may be heard.
TEST(Subscriptions, ErrorHandlerHearsOnlyOfHeldSubscriptions) {
  std::promise<void> finish;
  auto finished = finish.get_future().share();
  ScriptedServer server([&](auto& ws, ScriptedServer& s) {
    s.readJSON(ws);
    auto start = s.readJSON(ws);
    send(ws, {{"type", "error"}, {"id", "sub_stranger"}, {"payload", {{"message", "not yours"}}}});
    send(ws, {{"type", "error"}, {"id", start["id"]}, {"payload", {{"message", "ended"}}}});
    finished.wait_for(std::chrono::seconds(5));
  });
  std::mutex mu;
  std::vector<std::string> heard;
  auto c = clientFor(server.endpoint(), {WithSubscriptionErrorHandler([&](const std::string& id, const json::Value&) {
                       std::lock_guard<std::mutex> lock(mu);
                       heard.push_back(id);
                     })});
  core::Context ctx;
  auto queue = c->Subscribe(ctx, "subscription { x }", json::Value::object());
  ASSERT_TRUE(queue);
  ASSERT_TRUE(eventually([&] {
    std::lock_guard<std::mutex> lock(mu);
    return !heard.empty();
  }));
  // Gives a second, wrong delivery time to arrive before the count is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  {
    std::lock_guard<std::mutex> lock(mu);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].rfind("sub_", 0), 0u);
  }
  finish.set_value();
}

// What the process holds: live threads and memory mappings (each thread
// stack that is never joined stays mapped after the thread has ended).
struct Footprint {
  int threads = 0;
  int maps = 0;
  // Linux only: the number after the eight characters of "Threads:", and one count per line of
  // maps; where the files cannot be opened, both stay 0.
  static Footprint now() {
    Footprint f;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("Threads:", 0) == 0) f.threads = std::stoi(line.substr(8));
    }
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) ++f.maps;
    return f;
  }
};

// Accepts websocket connections on a loopback port and ends each one right
// after its connection_init: a server that keeps dropping its clients.
class DroppingServer {
 public:
  // acceptOne is queued before the thread starts so the io_context has work; run_for caps the
  // thread at 60 s.
  DroppingServer() : acceptor_(ioc_, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0)) {
    acceptOne();
    thread_ = std::thread([this] { ioc_.run_for(std::chrono::seconds(60)); });
  }
  // Stopping the context abandons any pending accepts and reads, so join returns.
  ~DroppingServer() {
    ioc_.stop();
    thread_.join();
  }
  std::string endpoint() const {
    return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/v1/graphql";
  }
  std::atomic<int> dropped{0};

 private:
  // Held by a shared_ptr copied into each handler, so it lives until the final read callback.
  struct Session {
    explicit Session(tcp::socket s) : ws(std::move(s)) {}
    websocket::stream<tcp::socket> ws;
    beast::flat_buffer buffer;
  };
  // Each connection does the websocket handshake, reads one message and closes the TCP socket
  // without a websocket close; the read's error is ignored, so a failed read counts as a drop too.
  // The accept is re-armed after each connection.
  void acceptOne() {
    acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
      // An accept error, such as after the stop, ends the chain of accepts.
      if (ec) return;
      auto session = std::make_shared<Session>(std::move(socket));
      session->ws.async_accept([this, session](beast::error_code e) {
        if (e) return;
        session->ws.async_read(session->buffer, [this, session](beast::error_code, std::size_t) {
          beast::error_code ignored;
          session->ws.next_layer().close(ignored);
          ++dropped;
        });
      });
      acceptOne();
    });
  }
  boost::asio::io_context ioc_;
  tcp::acceptor acceptor_;
  std::thread thread_;
};

// The handler reconnects until 300 drops; c is assigned before Connect so the handler sees it.
// Peaks are sampled every 10 ms for up to 30 s.
TEST(Hostile, ReconnectingAfterEveryDropHoldsAFixedNumberOfThreads) {
  constexpr int kDrops = 300;
  DroppingServer server;
  std::atomic<int> reconnects{0};
  std::unique_ptr<Client> c;
  c = clientFor(server.endpoint(), {WithReconnectHandler([&] {
                  if (++reconnects < kDrops) (void)c->Connect();
                })});
  const Footprint before = Footprint::now();
  Footprint peak = before;
  ASSERT_TRUE(c->Connect());
  for (int i = 0; i < 3000 && reconnects < kDrops; ++i) {
    Footprint f = Footprint::now();
    peak.threads = std::max(peak.threads, f.threads);
    peak.maps = std::max(peak.maps, f.maps);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(reconnects, kDrops);
  peak.maps = std::max(peak.maps, Footprint::now().maps);
  // A connection has a reader and an I/O thread; the handler runs on one
  // worker. On a loaded machine a reader or two that finished may not have
  // been joined yet; a thread kept per drop would add hundreds (and two
  // mappings per drop).
  EXPECT_LE(peak.threads - before.threads, 10);
  // A stack kept per drop would add about two mappings each, some 600 over 300 drops.
  EXPECT_LT(peak.maps - before.maps, 100);
  c.reset();
}

// Each of 200 tasks finishes before the next spawn, so held() at a spawn counts only threads not
// yet joined.
TEST(Tasks, FinishedThreadsAreJoinedAtTheNextStart) {
  TaskGroup group;
  std::size_t peak = 0;
  for (int i = 0; i < 200; ++i) {
    auto ran = std::make_shared<std::promise<void>>();
    auto done = ran->get_future();
    ASSERT_TRUE(group.spawn([ran] { ran->set_value(); }));
    peak = std::max(peak, group.held());
    ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  }
  // The new task and the few previous ones that, on a loaded machine, had
  // not quite returned yet; a group that kept finished threads holds 200.
  EXPECT_LE(peak, 12u);
}

// The first task blocks on goSignal; once spawn is refused, closing has begun, and the released
// task's own spawn must be refused as well.
TEST(Tasks, NothingStartsOnceTheGroupIsClosing) {
  TaskGroup group;
  std::promise<void> go;
  auto goSignal = go.get_future().share();
  std::atomic<int> lateRan{0};
  std::atomic<int> lateRefused{0};
  // A task that, like a reader seeing a disconnect, starts another task
  // while the owner is already shutting down.
  ASSERT_TRUE(group.spawn([&] {
    goSignal.wait_for(std::chrono::seconds(5));
    if (!group.spawn([&] { ++lateRan; })) ++lateRefused;
  }));
  // closeAndJoin waits on the blocked task, so it runs on a thread of its own.
  std::thread closer([&] { group.closeAndJoin(); });
  EXPECT_TRUE(eventually([&] { return !group.spawn([] {}); }));
  go.set_value();
  closer.join();
  EXPECT_EQ(lateRefused, 1);
  EXPECT_EQ(lateRan, 0);
  // After the join, the group holds no thread.
  EXPECT_EQ(group.held(), 0u);
}

// While the first job blocks, 10,000 resubscribe posts and one reconnect must fold into one run
// each, in order, all on a single thread; a post after stop is refused.
TEST(Tasks, SerialWorkerRunsOneAtATimeAndFoldsWaitingRequests) {
  SerialWorker worker;
  std::promise<void> release;
  auto released = release.get_future().share();
  std::mutex mu;
  std::vector<std::string> runs;
  std::set<std::thread::id> threads;
  auto job = [&](std::string name) {
    return [&, name] {
      std::lock_guard<std::mutex> lock(mu);
      runs.push_back(name);
      threads.insert(std::this_thread::get_id());
    };
  };
  std::promise<void> firstStarted;
  ASSERT_TRUE(worker.post("resubscribe", [&] {
    firstStarted.set_value();
    released.wait_for(std::chrono::seconds(5));
    job("first")();
  }));
  // Waiting here makes the posts below land while a job is running.
  firstStarted.get_future().wait();
  // While the first runs: ten thousand requests of one kind wait as one.
  for (int i = 0; i < 10000; ++i) ASSERT_TRUE(worker.post("resubscribe", job("resubscribe")));
  ASSERT_TRUE(worker.post("reconnect", job("reconnect")));
  release.set_value();
  ASSERT_TRUE(eventually([&] {
    std::lock_guard<std::mutex> lock(mu);
    return runs.size() == 3;
  }));
  // A pause in which any extra run would appear before the check.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  worker.stop();
  EXPECT_FALSE(worker.post("resubscribe", job("late")));
  std::lock_guard<std::mutex> lock(mu);
  EXPECT_EQ(runs, (std::vector<std::string>{"first", "resubscribe", "reconnect"}));
  EXPECT_EQ(threads.size(), 1u);
}

// The slow job spins until stopping is set while "next" waits behind it. A repeated "next" post
// folds into the waiting one and succeeds until the stop begins; after that, posts fail and the
// waiting job never runs, so later stays 0.
TEST(Tasks, StoppingAWorkerDropsWaitingJobs) {
  SerialWorker worker;
  std::promise<void> started;
  std::atomic<bool> stopping{false};
  std::atomic<int> later{0};
  ASSERT_TRUE(worker.post("slow", [&] {
    started.set_value();
    while (!stopping) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }));
  ASSERT_TRUE(worker.post("next", [&] { ++later; }));
  started.get_future().wait();
  std::thread stopper([&] { worker.stop(); });
  // Folds into the waiting "next" until the stop has begun.
  EXPECT_TRUE(eventually([&] { return !worker.post("next", [&] { ++later; }); }));
  stopping = true;
  stopper.join();
  EXPECT_EQ(later, 0);
}

}  // namespace
}  // namespace vt::graphql
