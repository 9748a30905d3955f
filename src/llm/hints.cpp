/*
 * Builds the system and user messages of a Dockerfile-hint request and reads the model's reply
 * text back into a DockerfileHint. buildPrompt names only the context fields that are non-empty.
 * parseHint first extracts the JSON text and then decodes it. When decoding fails, it falls back
 * to keeping that text as the explanation, so reading a reply never fails.
 */
#include "llm/hints.h"

#include "json/decode.h"
#include "json/decode_error.h"
#include "json/parse.h"

namespace vt::llm {

// The example here uses the field names that decodeHint reads, so a field renamed on one side must
// be renamed on the other.
std::string_view hintSystemPrompt() {
  return "You are a Dockerfile expert. Given information about a project, you suggest the correct port, start "
         "command, build command, and base image for containerizing it.\n\n"
         "Respond ONLY with a valid JSON object. No markdown, no explanation outside the JSON.\n\n"
         "The JSON must have these fields (all optional):\n"
         "- \"port\": integer, the port the application listens on\n"
         "- \"startCommand\": string, the command to start the app in production\n"
         "- \"buildCommand\": string, the command to build the app (if needed)\n"
         "- \"baseImage\": string, the best base Docker image to use\n"
         "- \"explanation\": string, brief explanation of your choices\n\n"
         "Example response:\n"
         "{\n"
         "  \"port\": 3000,\n"
         "  \"startCommand\": \"node dist/main.js\",\n"
         "  \"buildCommand\": \"npm run build\",\n"
         "  \"baseImage\": \"node:22-alpine\",\n"
         "  \"explanation\": \"NestJS defaults to port 3000, builds to dist/main.js\"\n"
         "}";
}

std::string buildPrompt(const ProjectContext& ctx) {
  std::string p = "Analyze this project and suggest Dockerfile configuration:\n\n";
  p += "Language: " + ctx.language + "\n";
  if (!ctx.framework.empty()) p += "Framework: " + ctx.framework + "\n";
  if (!ctx.packageManager.empty()) p += "Package Manager: " + ctx.packageManager + "\n";
  if (!ctx.files.empty()) {
    p += "Key files found: ";
    for (std::size_t i = 0; i < ctx.files.size(); ++i) {
      if (i > 0) p += ", ";
      p += ctx.files[i];
    }
    p += "\n";
  }
  // Pointers into ctx keep the labelled excerpts in a fixed order without copying them.
  const std::pair<const char*, const std::string*> excerpts[] = {
      {"package.json scripts/dependencies", &ctx.packageJSON},
      {"requirements.txt", &ctx.requirements},
      {"composer.json", &ctx.composerJSON},
      {"go.mod", &ctx.goMod},
      {"Gemfile", &ctx.gemfile},
  };
  for (const auto& [label, text] : excerpts) {
    if (!text->empty()) p += std::string("\n") + label + ":\n" + *text + "\n";
  }
  p += "\nSuggest the correct port, start command, build command, and base image. Respond with JSON only.";
  return p;
}

namespace {

core::Result<DockerfileHint> decodeHint(std::string_view text) {
  VT_TRY_ASSIGN(const json::Value doc, json::parse(text));
  DockerfileHint hint;
  // A reply that is JSON null decodes to an empty hint rather than an error.
  if (doc.is_null()) return hint;
  if (!doc.is_object()) return core::fail(json::valueTypeError(doc, "llm.DockerfileHint"));
  // A missing or null port leaves it unset. If getInt rejects the value, the whole decode fails
  // and parseHint falls back to prose.
  if (const json::Value* port = json::findField(doc, "port"); port && !port->is_null()) {
    int value = 0;
    VT_TRY(json::getInt(doc, "port", value));
    hint.port = value;
  }
  // The first field that fails to decode aborts the rest, so one badly typed field discards every
  // other field.
  VT_TRY(json::getString(doc, "startCommand", hint.startCommand));
  VT_TRY(json::getString(doc, "buildCommand", hint.buildCommand));
  VT_TRY(json::getString(doc, "baseImage", hint.baseImage));
  VT_TRY(json::getString(doc, "explanation", hint.explanation));
  return hint;
}

}  // namespace

DockerfileHint parseHint(std::string_view reply) {
  std::string text = extractJSON(reply);
  // On any decode failure, the extracted text, not the raw reply, becomes the only member set.
  if (auto hint = decodeHint(text)) return std::move(*hint);
  DockerfileHint prose;
  prose.explanation = std::move(text);
  return prose;
}

}  // namespace vt::llm
