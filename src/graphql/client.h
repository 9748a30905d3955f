// A small client for the platform's GraphQL endpoint: queries and mutations
// as HTTPS POSTs, live subscriptions over one secure websocket with the
// subscriptions-transport-ws message set.
//
// Two locks, never held together: the connection lock guards the socket
// handle and the connected flag and serialises every write; the
// subscriptions lock guards the table of subscription queues. One reader
// task per connection hands "data" payloads to bounded queues without ever
// waiting on a subscriber: a full queue drops the payload with a warning.
// Whatever the server sends, the background work runs on a fixed handful of
// threads (graphql/tasks.h): one reader, one watcher per subscription, one
// worker for the reconnect handler.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/channel.h"
#include "core/context.h"
#include "core/error.h"
#include "core/log.h"
#include "graphql/tasks.h"
#include "json/parse.h"

namespace vt::net {
class WebSocket;
}

namespace vt::graphql {

using Headers = std::map<std::string, std::string>;

// The payload of a "data" message. When the reader could check the whole
// message without decoding it, it hands over the payload object's text,
// sharing the message's buffer (a result set can be megabytes, and its
// subscriber may read it straight from the text); otherwise the value.
class Payload {
 public:
  Payload() = default;  // null
  explicit Payload(json::Value value) : value_(std::move(value)) {}
  Payload(std::shared_ptr<const std::string> message, std::string_view text)
      : message_(std::move(message)), text_(text) {}

  // The text of the payload object (valid JSON) when it came as text.
  [[nodiscard]] std::optional<std::string_view> text() const {
    if (message_) return text_;
    return std::nullopt;
  }
  // The message the text lies in (null when the payload came as a value),
  // for a subscriber that keeps views into it.
  [[nodiscard]] const std::shared_ptr<const std::string>& buffer() const { return message_; }
  // The payload as json::parse decodes it.
  [[nodiscard]] json::Value value() const;

 private:
  std::shared_ptr<const std::string> message_;
  std::string_view text_;
  json::Value value_;
};

using Queue = core::Channel<Payload>;

// One message of the protocol, decoded as far as its type needs.
struct Message {
  std::string type;   // "" when absent or not a string
  std::string id;     // the same
  Payload payload;    // of a "data" message: its payload object, else null
  json::Value whole;  // of any other message: all of it
};
// Nullopt when the text is not a JSON object.
[[nodiscard]] std::optional<Message> readMessage(std::shared_ptr<const std::string> text);

inline constexpr std::size_t kQueueCapacity = 100;

class Client;
using Option = std::function<void(Client&)>;

// Payloads of "error" messages for a subscription the client holds, for a
// subscriber that restarts its operation (the server has ended it). Runs on
// the reader: hand lasting work to a worker.
using SubscriptionErrorHandler = std::function<void(const std::string& subID, const json::Value& payload)>;

// Options for NewClient.
[[nodiscard]] Option WithReconnectHandler(std::function<void()> handler);
[[nodiscard]] Option WithSubscriptionErrorHandler(SubscriptionErrorHandler handler);
// After the first keep-alive of a connection, this much silence counts as a
// dropped connection (default 30 s).
[[nodiscard]] Option WithSilenceLimit(std::chrono::milliseconds limit);

class Client {
 public:
  // No network activity. A zero timeout means 10 seconds. `headers` are
  // shared with the caller (held by reference); options run in order.
  [[nodiscard]] static std::unique_ptr<Client> NewClient(std::string endpoint, std::shared_ptr<const Headers> headers,
                                                         std::chrono::milliseconds timeout, core::log::Logger logger,
                                                         const std::vector<Option>& options = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Opens the websocket when not connected, sends connection_init and
  // starts the reader. Does not wait for connection_ack.
  [[nodiscard]] core::Result<void> Connect();
  // Starts a subscription; its queue closes when `ctx` ends or the server
  // completes it.
  [[nodiscard]] core::Result<std::shared_ptr<Queue>> Subscribe(const core::Context& ctx, std::string_view document,
                                                               const json::Value& variables);
  // One POST; the answer's "data" object (null when absent).
  [[nodiscard]] core::Result<json::Value> Mutate(const core::Context& ctx, std::string_view document,
                                                 const json::Value& variables);
  [[nodiscard]] core::Result<json::Value> Query(const core::Context& ctx, std::string_view document,
                                                const json::Value& variables);
  [[nodiscard]] core::Result<json::Value> MutateTyped(const core::Context& ctx, std::string_view name,
                                                      std::string_view document, const json::Value& variables);
  [[nodiscard]] core::Result<json::Value> QueryTyped(const core::Context& ctx, std::string_view name,
                                                     std::string_view document, const json::Value& variables);

  // Replaces the handler run after an unexpected disconnect, on the
  // client's one background worker (disconnects that come while a run is
  // still waiting share it). A null handler is a programming error and
  // aborts.
  void SetReconnectHandler(std::function<void()> handler);
  void SetSubscriptionErrorHandler(SubscriptionErrorHandler handler);
  void SetSilenceLimit(std::chrono::milliseconds limit);
  [[nodiscard]] bool IsConnected();
  // The server's message when it refused connection_init with
  // "connection_error"; dialling again would only be refused again.
  [[nodiscard]] std::optional<std::string> ConnectionRefusal();
  // Ends the client for good and closes any connection.
  [[nodiscard]] core::Result<void> Close();

 private:
  Client(std::string endpoint, std::shared_ptr<const Headers> headers, std::chrono::milliseconds timeout,
         core::log::Logger logger);
  void handleMessages(std::shared_ptr<net::WebSocket> conn);
  // False when the message is not a JSON object (a read failure).
  bool processMessage(const std::string& text, bool& keepAliveSeen);
  bool processFrame(std::shared_ptr<const std::string> text, bool& keepAliveSeen);
  void handleData(const std::string& id, Payload payload);
  void handleDisconnect(const std::shared_ptr<net::WebSocket>& conn);
  void stopSubscription(const std::string& id);
  [[nodiscard]] bool isSubscribed(const std::string& id);
  [[nodiscard]] std::string newSubscriptionID();

  std::string endpoint_;
  std::shared_ptr<const Headers> headers_;
  core::log::Logger logger_;
  std::shared_ptr<net::WebSocket> wsConn_;
  std::mutex wsConnMu_;
  std::mutex subsMu_;
  std::map<std::string, std::shared_ptr<Queue>> subs_;
  bool connected_ = false;
  std::chrono::milliseconds timeout_;
  core::Context ctx_;
  std::function<void()> reconnectHandler_;
  SubscriptionErrorHandler errorHandler_;
  std::chrono::milliseconds silenceLimit_{30000};
  std::mutex stateMu_;  // refusal_ and lastSubNanos_
  std::optional<std::string> refusal_;
  long long lastSubNanos_ = 0;
  TaskGroup tasks_;          // readers and subscription watchers
  SerialWorker reconnects_;  // the reconnect handler's runs
};

// Variables as an object: an object unchanged, anything else empty.
[[nodiscard]] json::Value toMapStringAny(const json::Value& v);

// The websocket address of an endpoint: https -> wss, http -> ws, else as is.
[[nodiscard]] std::string websocketURL(std::string_view endpoint);

}  // namespace vt::graphql
