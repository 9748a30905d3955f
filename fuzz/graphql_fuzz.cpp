// links: graphql
// dict: json
// Websocket frames as the subscription reader hands them to the client, one
// per part, on a client that holds one subscription ("sub_1"). The reader
// and its frame handler are private and nothing else calls the handler, so
// the target reaches it the one legal way without changing the class: a
// member pointer named in an explicit instantiation, where access is not
// checked.
#include <map>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "graphql/client.h"
#include "json/encode.h"
#include "json/parse.h"

namespace {

using vt::graphql::Client;
using Subscriptions = std::map<std::string, std::shared_ptr<vt::graphql::Queue>>;

template <typename Tag, typename Tag::type Member>
struct Expose {
  friend typename Tag::type get(Tag) { return Member; }
};

struct ProcessMessage {
  using type = bool (Client::*)(const std::string&, bool&);
  friend type get(ProcessMessage);
};
template struct Expose<ProcessMessage, &Client::processMessage>;

struct Subs {
  using type = Subscriptions Client::*;
  friend type get(Subs);
};
template struct Expose<Subs, &Client::subs_>;

constexpr std::size_t kFrames = 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto headers = std::make_shared<const vt::graphql::Headers>();
  std::size_t errors = 0;
  auto client = Client::NewClient(
      "https://127.0.0.1:9/v1/graphql", headers, {}, vt::core::log::Logger{},
      {vt::graphql::WithSubscriptionErrorHandler([&](const std::string&, const vt::json::Value&) { ++errors; })});
  // No reader runs, so the table needs no lock here.
  auto queue = std::make_shared<vt::graphql::Queue>(vt::graphql::kQueueCapacity);
  ((*client).*get(Subs{}))["sub_1"] = queue;

  bool keepAliveSeen = false;
  for (std::string_view frame : vt::fuzz::splitParts(vt::fuzz::asText(data, size), kFrames)) {
    // The message as the reader reads it, against a parse of all of it.
    auto read = vt::graphql::readMessage(std::make_shared<const std::string>(frame));
    auto whole = vt::json::parse(frame);
    VT_FUZZ_CHECK(read.has_value() == (whole && whole->is_object()));
    if (read && read->type == "data") {
      auto payload = whole->find("payload");
      const vt::json::Value p = payload != whole->end() && payload->is_object() ? *payload : vt::json::Value();
      VT_FUZZ_CHECK(vt::json::encode(read->payload.value()) == vt::json::encode(p));
    } else if (read) {
      VT_FUZZ_CHECK(vt::json::encode(read->whole) == vt::json::encode(*whole));
    }
    // The reader disconnects at the first frame that is not an object.
    if (!((*client).*get(ProcessMessage{}))(std::string(frame), keepAliveSeen)) break;
  }
  VT_FUZZ_CHECK(errors <= kFrames);
  return 0;
}
