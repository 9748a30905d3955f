/*
 * Each Error holds its text in a shared, immutable Node, so copies share one identity. wrap and
 * withCause make a new Node and keep a copy of the cause, and `is` walks that chain comparing Node
 * pointers.
 */
#include "core/error.h"

namespace vt::core {

struct Error::Node {
  std::string text;
};

Error::Error(std::string text) : node_(std::make_shared<const Node>(Node{std::move(text)})) {}

Error::Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}

Error Error::sentinel(std::string text) { return Error(std::move(text)); }

Error Error::wrap(std::string_view prefix, const Error& cause) {
  std::string text;
  text.reserve(prefix.size() + 2 + cause.text().size());
  text.append(prefix).append(": ").append(cause.text());
  return withCause(std::move(text), cause);
}

Error Error::withCause(std::string text, const Error& cause) {
  Error e(std::move(text));
  e.cause_ = std::make_shared<const Error>(cause);
  return e;
}

const std::string& Error::text() const { return node_->text; }

const Error* Error::cause() const { return cause_.get(); }

bool Error::is(const Error& target) const {
  for (const Error* e = this; e != nullptr; e = e->cause()) {
    // Pointers, not texts, are compared: two errors built separately with the same text never
    // match.
    if (e->node_ == target.node_) return true;
  }
  return false;
}

}  // namespace vt::core
