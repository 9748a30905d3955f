// The network half of the exchange, kept apart from the pure encoding so
// that what needs no transport links without one.
#include <fmt/format.h>

#include "llm/chat.h"
#include "core/quoted_text.h"
#include "net/http.h"

namespace vt::llm {

// Sends one system and one user message to the model and returns the first choice's text. Every
// failure comes back as an error, never as an empty string.
core::Result<std::string> Complete(const Client& client, std::string_view system, std::string_view user) {
  ChatRequest request{client.model, {{"system", std::string(system)}, {"user", std::string(user)}}};
  net::Request http;
  http.method = "POST";
  http.url = completionsURL(client.baseURL);
  http.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + client.apiKey}};
  http.body = encodeChatRequest(request);
  http.timeout = client.timeout;

  auto response = net::perform(http);
  if (!response) return core::fail(core::Error::wrap("LLM request failed", response.error()));
  // Any status other than 200, even another 2xx code, counts as a failure, and the body is quoted
  // into the message.
  if (response->status != 200) {
    return core::fail(
        fmt::format("LLM API returned status {}: {}", response->status, core::quotedText(response->body)));
  }
  auto parsed = parseChatResponse(response->body);
  if (!parsed) return core::fail(core::Error::wrap("failed to parse LLM response", parsed.error()));
  // A 200 reply can still carry an API error, so it is checked before the choices are read.
  if (parsed->errorMessage)
    return core::fail(fmt::format("LLM API error: {}", core::quotedText(*parsed->errorMessage)));
  if (parsed->choices.empty()) return core::fail("LLM returned no choices");
  return std::move(parsed->choices.front().content);
}

}  // namespace vt::llm
