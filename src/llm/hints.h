// Dockerfile hints: describing a project to the chat model and reading its
// suggestion of port, commands and base image.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "llm/chat.h"

namespace vt::llm {

// The model's answer; every member optional.
struct DockerfileHint {
  std::optional<int> port;
  std::string startCommand;
  std::string buildCommand;
  std::string baseImage;  // asked for, never applied
  std::string explanation;

  bool operator==(const DockerfileHint&) const = default;
};

// What the model is told about the project.
struct ProjectContext {
  std::string language;  // the detection's type
  std::string framework;
  std::string packageManager;
  std::vector<std::string> files;  // key file names found at the top level
  std::string packageJSON;
  std::string requirements;
  std::string composerJSON;
  std::string goMod;
  std::string gemfile;
};

// The system message of every hint request.
[[nodiscard]] std::string_view hintSystemPrompt();

// The user message describing `ctx`.
[[nodiscard]] std::string buildPrompt(const ProjectContext& ctx);

// A reply's text read as a hint: the fence removed, then decoded; text that
// does not decode as a hint becomes the explanation alone.
[[nodiscard]] DockerfileHint parseHint(std::string_view reply);

// Asks the model for hints about `ctx`; errors are those of Complete.
[[nodiscard]] core::Result<DockerfileHint> FillDockerfileHints(const Client& client, const ProjectContext& ctx);

}  // namespace vt::llm
