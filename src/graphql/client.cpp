/*
 * Implements the GraphQL client. Connect dials the websocket, sends connection_init and starts one
 * reader task; that task loops in handleMessages and hands each frame to processFrame, which
 * dispatches on the message type. Subscribe registers a queue under a fresh id, sends "start", and
 * spawns a watcher; the watcher calls stopSubscription when the subscriber's context or the
 * client's context ends, and stopSubscription sends "stop", removes the queue and closes it.
 * handleDisconnect clears the connection and posts the reconnect handler, and readers of a
 * replaced connection exit on their own. Close cancels ctx_, which every task checks.
 */
#include "graphql/client.h"

#include <cstdlib>

#include "core/quoted_text.h"
#include "json/cursor.h"
#include "json/decode_error.h"
#include "json/encode.h"
#include "json/parse.h"
#include "net/http.h"
#include "net/websocket.h"

namespace vt::graphql {

// Each option captures its value and applies it through the setter when NewClient runs it, so
// SetReconnectHandler's null check applies here too.
Option WithReconnectHandler(std::function<void()> handler) {
  return [h = std::move(handler)](Client& c) { c.SetReconnectHandler(h); };
}
Option WithSubscriptionErrorHandler(SubscriptionErrorHandler handler) {
  return [h = std::move(handler)](Client& c) { c.SetSubscriptionErrorHandler(h); };
}
Option WithSilenceLimit(std::chrono::milliseconds limit) {
  return [limit](Client& c) { c.SetSilenceLimit(limit); };
}

json::Value toMapStringAny(const json::Value& v) { return v.is_object() ? v : json::Value::object(); }

std::string websocketURL(std::string_view endpoint) {
  if (endpoint.size() >= 5 && endpoint.starts_with("https")) return fmt::format("wss{}", endpoint.substr(5));
  if (endpoint.size() >= 4 && endpoint.starts_with("http")) return fmt::format("ws{}", endpoint.substr(4));
  return std::string(endpoint);
}

Client::Client(std::string endpoint, std::shared_ptr<const Headers> headers, std::chrono::milliseconds timeout,
               core::log::Logger logger)
    : endpoint_(std::move(endpoint)),
      headers_(std::move(headers)),
      logger_(logger.with("component", "graphql")),
      timeout_(timeout.count() == 0 ? std::chrono::seconds(10) : timeout) {
  // The default handler only logs, so a client built without WithReconnectHandler never dials
  // again by itself.
  reconnectHandler_ = [this] { logger_.error("WebSocket disconnected, no custom reconnect handler set"); };
}

std::unique_ptr<Client> Client::NewClient(std::string endpoint, std::shared_ptr<const Headers> headers,
                                          std::chrono::milliseconds timeout, core::log::Logger logger,
                                          const std::vector<Option>& options) {
  // The constructor is private, so the client is built with new here.
  std::unique_ptr<Client> c(new Client(std::move(endpoint), std::move(headers), timeout, std::move(logger)));
  for (const auto& opt : options) opt(*c);
  return c;
}

Client::~Client() {
  // Say goodbye to each open operation while the connection is still up.
  std::vector<std::string> open;
  {
    std::lock_guard<std::mutex> lock(subsMu_);
    // Ids are copied out under the lock and stopped after it is released. stopSubscription takes
    // subsMu_ itself, and std::mutex is not recursive.
    for (const auto& [id, queue] : subs_) open.push_back(id);
  }
  for (const auto& id : open) stopSubscription(id);
  (void)Close();
  // The worker first: a handler run may still start a reader. Both refuse
  // new work from here on, so a late disconnect starts nothing.
  reconnects_.stop();
  // Readers exit because Close cancelled ctx_ and closed the socket; watchers exit through their
  // wake on ctx_.
  tasks_.closeAndJoin();
}

void Client::SetReconnectHandler(std::function<void()> handler) {
  if (!handler) {
    logger_.error("Cannot set nil reconnect handler");
    std::abort();
  }
  reconnectHandler_ = std::move(handler);
}

void Client::SetSubscriptionErrorHandler(SubscriptionErrorHandler handler) { errorHandler_ = std::move(handler); }
void Client::SetSilenceLimit(std::chrono::milliseconds limit) { silenceLimit_ = limit; }

bool Client::IsConnected() {
  std::lock_guard<std::mutex> lock(wsConnMu_);
  return connected_;
}

std::optional<std::string> Client::ConnectionRefusal() {
  std::lock_guard<std::mutex> lock(stateMu_);
  return refusal_;
}

core::Result<void> Client::Connect() {
  std::lock_guard<std::mutex> lock(wsConnMu_);
  if (connected_) return {};
  // ctx_ stays cancelled after Close, so a closed client never dials again.
  if (ctx_.done()) return core::fail("failed to connect to GraphQL: client is closed");
  const std::string url = websocketURL(endpoint_);
  net::DialOptions dial;
  // The same headers go into the upgrade request and also into the connection_init payload below.
  for (const auto& [k, v] : *headers_) dial.headers.emplace_back(k, v);
  dial.subprotocol = "graphql-ws";
  dial.handshakeTimeout = std::chrono::seconds(10);
  logger_.info("Connecting to GraphQL", {{"endpoint", url}});
  auto conn = net::WebSocket::dial(url, dial);
  if (!conn) return core::fail(core::Error::wrap("failed to connect to GraphQL", conn.error()));
  logger_.debug("WebSocket handshake complete", {{"subprotocol", (*conn)->selectedSubprotocol()}});
  // Shared so that each reader holds the socket it was started for and can compare it with wsConn_
  // to notice a replacement.
  wsConn_ = std::shared_ptr<net::WebSocket>(std::move(*conn));
  connected_ = true;
  json::Value init = json::Value::object();
  init["type"] = "connection_init";
  init["payload"] = json::objectFromMap(*headers_);
  // A failed write undoes the connection, so a later Connect dials afresh instead of finding a
  // half-started one.
  if (auto sent = wsConn_->writeText(json::encode(init)); !sent) {
    (void)wsConn_->close();
    wsConn_.reset();
    connected_ = false;
    return core::fail(core::Error::wrap("failed to initialize connection", sent.error()));
  }
  logger_.debug("Sent connection_init");
  // The task holds its own copy of the pointer. spawn refuses once the task group is closed, and
  // the connection is then undone the same way.
  if (!tasks_.spawn([this, c = wsConn_] { handleMessages(c); })) {
    (void)wsConn_->close();
    wsConn_.reset();
    connected_ = false;
    return core::fail("failed to connect to GraphQL: client is closed");
  }
  return {};
}

void Client::handleMessages(std::shared_ptr<net::WebSocket> conn) {
  // Silence is timed only after the first keep-alive; until then each read waits without a limit.
  bool keepAliveSeen = false;
  for (;;) {
    if (ctx_.done()) return;
    {
      std::lock_guard<std::mutex> lock(wsConnMu_);
      // Ends when this connection has been replaced or cleared, so an old reader never reads on.
      if (wsConn_ != conn) return;
    }
    std::optional<std::chrono::milliseconds> limit;
    if (keepAliveSeen) limit = silenceLimit_;
    auto text = conn->read(limit);
    // After Close the failed read is expected and is not treated as a disconnect.
    if (!text && ctx_.done()) return;  // closed on purpose
    // A read error and a frame that is not a JSON object both end the connection the same way.
    if (!text || !processFrame(std::make_shared<const std::string>(std::move(*text)), keepAliveSeen)) {
      std::string why = text ? "message is not a JSON object" : text.error().text();
      logger_.error("Error reading from WebSocket", {{"error", why}});
      handleDisconnect(conn);
      return;
    }
  }
}

namespace {

std::string textMember(const json::Value& msg, const char* key) {
  auto it = msg.find(key);
  // Missing or non-string members read as empty, the rule Message states for type and id.
  return (it != msg.end() && it->is_string()) ? it->get<std::string>() : std::string();
}

// The readable text of a refusal payload: its "message", a plain text, or
// the payload itself.
std::string refusalText(const json::Value& msg) {
  // {"payload":{"message":"bad token"}} gives "bad token". A payload of 42 gives "42". A missing
  // or null payload gives the fixed text.
  auto it = msg.find("payload");
  if (it == msg.end() || it->is_null()) return "connection refused by server";
  if (it->is_string()) return it->get<std::string>();
  if (it->is_object()) {
    if (auto m = it->find("message"); m != it->end() && m->is_string()) return m->get<std::string>();
  }
  return json::encode(*it);
}

// The message checked and its type, id and payload found in one pass over
// the text, nothing decoded into a tree; false when the text is not of the
// form json::Cursor reads (json::parse then decides).
bool skimMessage(const std::shared_ptr<const std::string>& text, Message& m) {
  json::Cursor c(*text);
  std::string_view payload;  // the last member's object, empty if it is none
  // The callback runs once per member, in order. A repeated key overwrites the earlier one, so the
  // last type, id or payload counts.
  const bool read = c.peek() == '{' && c.object([&](std::string_view key) {
    if (key == "type" || key == "id") {
      std::string& out = key == "type" ? m.type : m.id;
      // Cleared first, so a repeated type or id whose later value is not a string ends up empty.
      out.clear();
      return c.peek() == '"' ? c.string(out) : c.skip();
    }
    if (key != "payload") return c.skip();
    const bool object = c.peek() == '{';
    const std::size_t start = c.pos();
    if (!c.skip()) return false;
    // The span from start to the cursor after skip is exactly the member's text. It is kept only
    // for an object, so a null payload leaves it empty.
    payload = object ? std::string_view(*text).substr(start, c.pos() - start) : std::string_view();
    return true;
  });
  // Text after the closing brace makes the skim fail, and json::parse decides instead.
  if (!read || !c.atEnd()) return false;
  if (m.type == "data") {
    // Only data messages keep the shared text; a data message with a null payload gets a null
    // Payload.
    if (!payload.empty()) m.payload = Payload(text, payload);
    return true;
  }
  // Other types are decoded whole because their handlers look into the tree.
  auto whole = json::parse(*text);
  if (!whole) return false;
  m.whole = std::move(*whole);
  return true;
}

}  // namespace

json::Value Payload::value() const {
  // A text payload is parsed again on each call, and text that fails to parse gives a null value.
  if (!message_) return value_;
  auto parsed = json::parse(text_);
  return parsed ? std::move(*parsed) : json::Value();
}

std::optional<Message> readMessage(std::shared_ptr<const std::string> text) {
  // The skim fills m as it goes. When it fails, that partly filled m is dropped and a fresh one is
  // built from the full parse.
  if (Message m; skimMessage(text, m)) return m;
  auto parsed = json::parse(*text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  Message m;
  m.type = textMember(*parsed, "type");
  m.id = textMember(*parsed, "id");
  if (m.type == "data") {
    auto payload = parsed->find("payload");
    if (payload != parsed->end() && payload->is_object()) m.payload = Payload(std::move(*payload));
  } else {
    m.whole = std::move(*parsed);
  }
  return m;
}

bool Client::processMessage(const std::string& text, bool& keepAliveSeen) {
  // Copies the text into a shared buffer so that it takes the same path as the reader's frames.
  return processFrame(std::make_shared<const std::string>(text), keepAliveSeen);
}

bool Client::processFrame(std::shared_ptr<const std::string> text, bool& keepAliveSeen) {
  auto read = readMessage(std::move(text));
  if (!read) return false;
  const json::Value& msg = read->whole;
  const std::string& type = read->type;
  if (type == "connection_ack") {
    logger_.info("GraphQL connection established");
  } else if (type == "data") {
    handleData(read->id, std::move(read->payload));
  } else if (type == "error") {
    const std::string& id = read->id;
    auto payload = msg.find("payload");
    json::Value p = (payload != msg.end()) ? *payload : json::Value();
    // Only an object payload is logged, quoted so its length is bounded.
    if (p.is_object()) {
      logger_.error("Subscription error", {{"subID", id}, {"error", core::quotedText(json::encode(p))}});
    } else {
      logger_.error("Subscription error", {{"subID", id}});
    }
    // Runs only for ids still in the table, so an error for a subscription already stopped reaches
    // no handler.
    if (errorHandler_ && isSubscribed(id)) errorHandler_(id, p);
  } else if (type == "complete") {
    const std::string& id = read->id;
    logger_.info("Subscription completed", {{"subID", id}});
    // This also sends "stop" for an operation that the server has already completed.
    stopSubscription(id);
  } else if (type == "connection_error") {
    // The server's reason ends up in the command's error: quoted, so bounded.
    const std::string why = core::quotedText(refusalText(msg));
    logger_.error("GraphQL connection refused", {{"error", why}});
    std::lock_guard<std::mutex> lock(stateMu_);
    refusal_ = why;
  } else if (type == "ka") {
    if (!keepAliveSeen) logger_.debug("Keep-alive seen, watching for silence");
    // From here on, the reader times each read with silenceLimit_.
    keepAliveSeen = true;
  }
  // Unknown types are ignored but still count as success, so the reader goes on.
  return true;
}

void Client::handleData(const std::string& id, Payload payload) {
  std::shared_ptr<Queue> queue;
  {
    std::lock_guard<std::mutex> lock(subsMu_);
    auto it = subs_.find(id);
    // Data for an unknown or stopped id is dropped without a log line.
    if (it == subs_.end()) return;
    queue = it->second;
  }
  // trySend never blocks the reader. Once the queue holds kQueueCapacity (100) payloads, this
  // payload is lost.
  if (!queue->trySend(std::move(payload))) logger_.warn("Channel buffer full, dropping message", {{"subID", id}});
}

void Client::handleDisconnect(const std::shared_ptr<net::WebSocket>& conn) {
  bool wasConnected = false;
  {
    std::lock_guard<std::mutex> lock(wsConnMu_);
    // A reader of an older connection must not tear down a newer one.
    if (wsConn_ != conn) return;
    if (wsConn_) (void)wsConn_->close();
    wsConn_.reset();
    // A disconnect found after Close returns early above because wsConn_ no longer matches, so
    // Close never triggers the handler.
    wasConnected = connected_;
    connected_ = false;
  }
  if (wasConnected) {
    logger_.error("WebSocket disconnected unexpectedly");
    (void)reconnects_.post("reconnect", reconnectHandler_);
  }
}

std::string Client::newSubscriptionID() {
  long long ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  std::lock_guard<std::mutex> lock(stateMu_);
  // Two subscriptions in the same clock tick must still get distinct ids.
  if (ns <= lastSubNanos_) ns = lastSubNanos_ + 1;
  lastSubNanos_ = ns;
  return fmt::format("sub_{}", ns);
}

core::Result<std::shared_ptr<Queue>> Client::Subscribe(const core::Context& ctx, std::string_view document,
                                                       const json::Value& variables) {
  VT_TRY(Connect());
  const std::string id = newSubscriptionID();
  auto queue = std::make_shared<Queue>(kQueueCapacity);
  {
    std::lock_guard<std::mutex> lock(subsMu_);
    // Registered before "start" is sent, so data that arrives right after the server sees start
    // finds its queue.
    subs_[id] = queue;
  }
  json::Value start = json::Value::object();
  start["type"] = "start";
  start["id"] = id;
  json::Value payload = json::Value::object();
  payload["query"] = std::string(document);
  payload["variables"] = variables;
  start["payload"] = std::move(payload);
  core::Result<void> sent;
  {
    std::lock_guard<std::mutex> lock(wsConnMu_);
    // The connection may have dropped since Connect, hence the null check under the lock.
    sent = wsConn_ ? wsConn_->writeText(json::encode(start)) : core::fail("not connected");
  }
  if (!sent) {
    {
      std::lock_guard<std::mutex> lock(subsMu_);
      // Removed again on a failed send, so no table entry is left for a subscription that never
      // started.
      subs_.erase(id);
    }
    queue->close();
    return core::fail(core::Error::wrap("failed to start subscription", sent.error()));
  }
  logger_.debug("Subscription started", {{"subID", id}});
  // Ended by the subscriber's context or by the client's close, whichever
  // comes first, at once: every command closes its client and joins this
  // task, so a wait that looked at the close only every 50 ms added up to
  // 50 ms to the end of every command.
  const bool watched = tasks_.spawn([this, ctx, id] {
    const core::Context watch = ctx.child();
    const core::Context::Wake closing(ctx_, [watch] { watch.cancel(); });
    while (!watch.done() && !ctx_.done()) (void)watch.waitFor(std::chrono::hours(1));
    stopSubscription(id);
  });
  if (!watched) {
    // Without a watcher nothing would close the queue later, so the subscription is stopped here.
    stopSubscription(id);
    return core::fail("failed to start subscription: client is closed");
  }
  return queue;
}

bool Client::isSubscribed(const std::string& id) {
  std::lock_guard<std::mutex> lock(subsMu_);
  return subs_.contains(id);
}

void Client::stopSubscription(const std::string& id) {
  {
    // The stop is sent even for an id no longer in the table. Its write result is ignored, because
    // the subscription ends either way.
    std::lock_guard<std::mutex> lock(wsConnMu_);
    if (wsConn_) {
      json::Value stop = json::Value::object();
      stop["type"] = "stop";
      stop["id"] = id;
      (void)wsConn_->writeText(json::encode(stop));
    }
  }
  std::shared_ptr<Queue> queue;
  {
    // Taken only after the connection lock is released; the two locks are never nested.
    std::lock_guard<std::mutex> lock(subsMu_);
    auto it = subs_.find(id);
    if (it == subs_.end()) return;
    queue = it->second;
    subs_.erase(it);
  }
  // Closed outside the lock; the subscriber then sees its queue end.
  queue->close();
  logger_.debug("Subscription stopped", {{"subID", id}});
}

core::Result<json::Value> Client::Mutate(const core::Context& ctx, std::string_view document,
                                         const json::Value& variables) {
  json::Value body = json::Value::object();
  body["query"] = std::string(document);
  body["variables"] = variables;
  net::Request req;
  req.method = "POST";
  req.url = endpoint_;
  req.body = json::encode(body);
  req.timeout = timeout_;
  req.context = &ctx;
  req.bodyLimit = net::documentBodyLimit;  // errors come as JSON documents too
  req.headers.emplace_back("Content-Type", "application/json");
  // A caller header replaces any earlier header with the same canonical name, the default
  // Content-Type included.
  for (const auto& [k, v] : *headers_) {
    const std::string name = net::canonicalHeaderKey(k);
    std::erase_if(req.headers, [&](const auto& h) { return h.first == name; });
    req.headers.emplace_back(name, v);
  }
  auto resp = net::perform(req);
  if (!resp) return core::fail(core::Error::wrap("failed to execute mutation", resp.error()));
  auto parsed = json::parse(resp->body);
  auto shapeError = [](const core::Error& e) {
    return core::fail(core::Error::wrap("failed to parse mutation response", e));
  };
  if (!parsed) return core::fail(core::Error::wrap("failed to parse mutation response", parsed.error()));
  const json::Value& answer = *parsed;
  if (!answer.is_object()) return shapeError(json::valueTypeError(answer, "graphql.Response"));
  json::Value data;
  // A missing or null data leaves the result null; any other value that is not an object is a
  // shape error.
  if (auto d = answer.find("data"); d != answer.end() && !d->is_null()) {
    if (!d->is_object()) return shapeError(json::fieldTypeError(*d, "data", "map[string]interface {}", "Response"));
    data = *d;
  }
  if (auto e = answer.find("errors"); e != answer.end() && !e->is_null()) {
    if (!e->is_array()) return shapeError(json::fieldTypeError(*e, "errors", "[]graphql.Error", "Response"));
    // Every item is checked before any message is used. Null items are skipped, and a non-object
    // item or a non-null, non-string message is a shape error.
    for (const auto& item : *e) {
      if (item.is_null()) continue;
      if (!item.is_object()) return shapeError(json::fieldTypeError(item, "errors", "graphql.Error", "Response"));
      if (auto m = item.find("message"); m != item.end() && !m->is_null() && !m->is_string()) {
        return shapeError(json::fieldTypeError(*m, "errors.message", "string", "Error"));
      }
    }
    // Only the first error's message is reported. If the first item is null or has no message, the
    // quoted message is empty.
    if (!e->empty()) {
      const json::Value& first = e->front();
      std::string message;
      if (first.is_object()) {
        if (auto m = first.find("message"); m != first.end() && m->is_string()) message = m->get<std::string>();
      }
      return core::fail(core::errorf("mutation error: {}", core::quotedText(message)));
    }
  }
  // An empty errors array still counts as success.
  return data;
}

core::Result<json::Value> Client::Query(const core::Context& ctx, std::string_view document,
                                        const json::Value& variables) {
  return Mutate(ctx, document, variables);
}

core::Result<json::Value> Client::MutateTyped(const core::Context& ctx, std::string_view, std::string_view document,
                                              const json::Value& variables) {
  // name is not used, and variables that are not an object become an empty object.
  return Mutate(ctx, document, toMapStringAny(variables));
}

core::Result<json::Value> Client::QueryTyped(const core::Context& ctx, std::string_view name, std::string_view document,
                                             const json::Value& variables) {
  return MutateTyped(ctx, name, document, variables);
}

core::Result<void> Client::Close() {
  // Cancelled before the lock is taken, so the reader sees ctx_ done when its read fails on the
  // closed socket and does not report a disconnect.
  ctx_.cancel();
  std::lock_guard<std::mutex> lock(wsConnMu_);
  core::Result<void> result;
  if (wsConn_) result = wsConn_->close();
  wsConn_.reset();
  connected_ = false;
  return result;
}

}  // namespace vt::graphql
