// A build recipe and the files written for it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "json/value.h"

namespace vt::buildpack {

// The file name that stands for "use the Dockerfile in the project".
inline constexpr const char* kDockerfileName = "Dockerfile";

struct GeneratedBuild {
  // The full recipe text before writing, or "Dockerfile" once written or
  // when the project's own recipe is used.
  std::string dockerfile;
  std::string buildCommand;
  std::string startCommand;
  int exposedPort = 0;
  std::map<std::string, std::string> buildArgs;  // never filled here
  // Files created in the project, in creation order.
  std::vector<std::string> generatedFiles;

  bool operator==(const GeneratedBuild&) const = default;
};

// The record as JSON: "dockerfile", "buildCommand", "startCommand",
// "exposedPort", "buildArgs", "generatedFiles", the empty ones of
// buildCommand, startCommand, buildArgs and generatedFiles left out.
[[nodiscard]] json::Value toJSON(const GeneratedBuild& b);

}  // namespace vt::buildpack
