/*
 * Queries the model about a project; only Complete's errors fail, since every reply yields a hint.
 */
#include "llm/hints.h"

namespace vt::llm {

core::Result<DockerfileHint> FillDockerfileHints(const Client& client, const ProjectContext& ctx) {
  VT_TRY_ASSIGN(const std::string reply, Complete(client, hintSystemPrompt(), buildPrompt(ctx)));
  return parseHint(reply);
}

}  // namespace vt::llm
