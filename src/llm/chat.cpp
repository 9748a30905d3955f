/*
 * Builds and reads the chat-completions bodies and prepares the endpoint URL and the reply text.
 * encodeChatRequest writes the request through the Go-style encoder. parseChatResponse checks the
 * JSON kind at each level and fails with the decoder's type-error text. A null document, choices
 * list, choice or message is taken as empty, as Go leaves such a value unset.
 */
#include "llm/chat.h"

#include "core/settings.h"
#include "core/utf8.h"
#include "json/decode.h"
#include "json/decode_error.h"
#include "json/encode.h"
#include "json/parse.h"

namespace vt::llm {

Client defaultClient(std::string apiKey, std::chrono::milliseconds timeout) {
  Client c;
  c.baseURL = core::serviceSettings().aiUrl;
  c.apiKey = std::move(apiKey);
  c.timeout = timeout;
  return c;
}

std::string encodeChatRequest(const ChatRequest& request) {
  json::Value messages = json::Value::array();
  for (const auto& m : request.messages) {
    json::Value msg = json::Value::object();
    // Members come out in insertion order: role before content, and model before messages below.
    msg["role"] = m.role;
    msg["content"] = m.content;
    messages.push_back(std::move(msg));
  }
  json::Value v = json::Value::object();
  v["model"] = request.model;
  v["messages"] = std::move(messages);
  return json::encode(v);
}

namespace {

core::Result<void> expectKind(const json::Value& v, bool ok, std::string_view what) {
  if (ok) return {};
  return core::fail(json::valueTypeError(v, what));
}

core::Result<ChatMessage> parseMessage(const json::Value& v) {
  ChatMessage m;
  // A null message leaves both fields empty instead of failing.
  if (v.is_null()) return m;
  VT_TRY(expectKind(v, v.is_object(), "llm.chatMessage"));
  VT_TRY(json::getString(v, "role", m.role));
  VT_TRY(json::getString(v, "content", m.content));
  return m;
}

}  // namespace

core::Result<ChatResponse> parseChatResponse(std::string_view body) {
  VT_TRY_ASSIGN(const json::Value doc, json::parse(body));
  ChatResponse out;
  if (doc.is_null()) return out;
  VT_TRY(expectKind(doc, doc.is_object(), "llm.chatResponse"));
  // Each choice appends exactly one message, empty when the choice or its message is null or
  // absent, so positions match the answer's choices.
  if (const json::Value* choices = json::findField(doc, "choices"); choices && !choices->is_null()) {
    VT_TRY(expectKind(*choices, choices->is_array(), "[]llm.chatChoice"));
    for (const auto& choice : *choices) {
      ChatMessage message;
      if (!choice.is_null()) {
        VT_TRY(expectKind(choice, choice.is_object(), "llm.chatChoice"));
        if (const json::Value* m = json::findField(choice, "message")) {
          VT_TRY_ASSIGN(message, parseMessage(*m));
        }
      }
      out.choices.push_back(std::move(message));
    }
  }
  // errorMessage is set whenever a non-null error object is present, even with no message member,
  // and independently of any choices.
  if (const json::Value* err = json::findField(doc, "error"); err && !err->is_null()) {
    VT_TRY(expectKind(*err, err->is_object(), "llm.chatError"));
    std::string message;
    VT_TRY(json::getString(*err, "message", message));
    out.errorMessage = std::move(message);
  }
  return out;
}

std::string completionsURL(std::string_view baseURL) {
  while (baseURL.ends_with('/')) baseURL.remove_suffix(1);
  return std::string(baseURL) + "/v1/chat/completions";
}

std::string extractJSON(std::string_view text) {
  text = core::trimSpace(text);
  if (!text.starts_with("```")) return std::string(text);
  // The first line, with the fence and any language tag, is dropped, then everything from the last
  // ``` on: "```json\n{}\n```" gives "{}".
  if (const auto nl = text.find('\n'); nl != std::string_view::npos) text.remove_prefix(nl + 1);
  if (const auto fence = text.rfind("```"); fence != std::string_view::npos) text = text.substr(0, fence);
  return std::string(core::trimSpace(text));
}

}  // namespace vt::llm
