// The network half of the AI secret detector, kept apart from the snippet
// collection so that the pure parts link without a transport.
#include <string>
#include <vector>

#include "json/parse.h"
#include "llm/chat.h"
#include "scanner/source_secrets.h"

namespace vt::scanner {

std::vector<std::string> parseSecretScanReply(std::string_view content) {
  core::Result<json::Value> doc = json::parse(llm::extractJSON(content));
  if (!doc || !doc->is_array()) return {};
  std::vector<std::string> findings;
  for (const json::Value& item : *doc) {
    if (!item.is_string()) return {};
    findings.push_back(item.get<std::string>());
  }
  return findings;
}

std::vector<std::string> ScanSourceSecrets(const std::filesystem::path& dir, std::string_view aiKey) {
  return ScanSourceSecrets(collectSnippets(dir), aiKey);
}

std::vector<std::string> ScanSourceSecrets(const std::map<std::string, std::string>& snippets, std::string_view aiKey) {
  if (snippets.empty()) return {};
  llm::Client client = llm::defaultClient(std::string(aiKey), kSecretScanTimeout);
  client.model = std::string(kSecretScanModel);
  core::Result<std::string> content = llm::Complete(client, secretScanSystemPrompt(), buildSecretScanPrompt(snippets));
  if (!content) return {};  // every failure of the exchange counts as nothing found
  return parseSecretScanReply(*content);
}

}  // namespace vt::scanner
