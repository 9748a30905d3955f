// The chat-completions exchange with the platform's AI endpoint: one
// request (model, a system and a user message), the first choice's text
// back. Shared by the detection hints and the AI secret scan.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace vt::llm {

inline constexpr std::string_view kDefaultModel = "DeepSeek-V3-0324";
inline constexpr std::chrono::seconds kHintTimeout{30};

struct ChatMessage {
  std::string role;  // "system" or "user"
  std::string content;
};

struct ChatRequest {
  std::string model;
  std::vector<ChatMessage> messages;
};

// What the client reads from an answer; unknown members are ignored.
struct ChatResponse {
  std::vector<ChatMessage> choices;         // each choice's "message"
  std::optional<std::string> errorMessage;  // "error": {"message": ...}
};

struct Client {
  std::string baseURL;  // the AI endpoint base; trailing "/" tolerated
  std::string apiKey;   // sent only as the bearer credential
  std::string model = std::string(kDefaultModel);
  std::chrono::milliseconds timeout = kHintTimeout;  // the whole exchange
};

// A client for the configured AI endpoint (VT_AI_URL) with `apiKey`.
[[nodiscard]] Client defaultClient(std::string apiKey, std::chrono::milliseconds timeout = kHintTimeout);

// {"model":...,"messages":[{"role":...,"content":...},...]}
[[nodiscard]] std::string encodeChatRequest(const ChatRequest& request);
// The answer body as a record; the error text is the decoder's.
[[nodiscard]] core::Result<ChatResponse> parseChatResponse(std::string_view body);
// The base with all trailing "/" removed, then "/v1/chat/completions".
[[nodiscard]] std::string completionsURL(std::string_view baseURL);

// Sends `system` and `user` and returns the first choice's message text.
// Errors: "LLM request failed: <cause>" (transport, time-out or body read),
// "LLM API returned status <n>: <body>", "failed to parse LLM response:
// <cause>", "LLM API error: <message>", "LLM returned no choices".
[[nodiscard]] core::Result<std::string> Complete(const Client& client, std::string_view system, std::string_view user);

// Removes a Markdown code fence (with or without a language tag) around a
// reply; the text trimmed of white space otherwise.
[[nodiscard]] std::string extractJSON(std::string_view text);

}  // namespace vt::llm
