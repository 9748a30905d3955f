/*
 * Implements the wizard's prompts on top of an Io: each writes a question, reads a trimmed line,
 * treats an empty answer as the default, and then accepts it, asks again, or fails. Validated
 * prompts loop through askUntil or their own loop. After each refusal, checkCanAskAgain turns the
 * loop into an error once input has ended. askEnvVars merges detected .env entries and typed
 * KEY=VALUE lines into one map, dropping the reserved AI key from both.
 */
#include "wizard/questions.h"

#include <optional>
#include <utility>

#include <fmt/format.h>

#include "core/utf8.h"

namespace vt::wizard {

namespace {

// Every answer is trimmed, so a line of only spaces counts as empty and picks the default.
std::string readAnswer(Io& io) { return std::string(core::trimSpace(io.readLine())); }

// After a refused answer the question is asked again; once input has ended
// that would repeat forever, so the dialogue stops with the question named.
core::Result<void> checkCanAskAgain(Io& io, std::string_view question) {
  if (!io.atEOF()) return {};
  return core::fail(fmt::format("no valid answer to \"{}\": standard input ended", question));
}

// Non-empty and every byte in `allowed` or a lower-case letter or digit.
bool onlyLowerAlnumAnd(std::string_view s, std::string_view allowed) {
  if (s.empty()) return false;
  for (char c : s) {
    // Bytes are tested one at a time, so any non-ASCII byte, such as part of a UTF-8 letter, fails
    // the check.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || allowed.find(c) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

bool isWizardName(std::string_view s) { return onlyLowerAlnumAnd(s, "-"); }
bool isWizardDomain(std::string_view s) { return onlyLowerAlnumAnd(s, ".-"); }

// askString until `accept` holds, printing `refusal` after each refused answer.
template <typename Accept>
core::Result<std::string> askUntil(Io& io, std::string_view question, std::string_view def, Accept accept,
                                   std::string_view refusal) {
  while (true) {
    // The default is substituted before accept runs, so a default that accept refuses keeps an
    // empty answer repeating the question.
    std::string answer = askString(io, question, def);
    if (accept(answer)) return answer;
    io.write(refusal);
    VT_TRY(checkCanAskAgain(io, question));
  }
}

// "KEY=VALUE" split at the first "=", or nothing when there is no "=".
std::optional<std::pair<std::string, std::string>> splitPair(std::string_view line) {
  const auto eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  // Only the first "=" splits: "A=b=c" gives key "A" and value "b=c"; a line like "=x" gives an
  // empty key.
  return std::pair{std::string(line.substr(0, eq)), std::string(line.substr(eq + 1))};
}

void readTypedVars(Io& io, EnvMap& vars) {
  while (true) {
    io.write("   > ");
    const std::string line = readAnswer(io);
    if (line.empty()) return;
    auto kv = splitPair(line);
    // A line without "=" is dropped without a message, and the prompt repeats.
    if (!kv) continue;
    // Typed or detected, the AI key is a local credential and never leaves the machine.
    if (core::toUpper(kv->first) == "VT_AI_KEY") {
      io.write("   ❌ VT_AI_KEY is a local CLI credential and must not be deployed to the remote server\n");
      continue;
    }
    // A repeated key overwrites the earlier value, whether that value was typed or detected.
    vars[kv->first] = kv->second;
  }
}

}  // namespace

std::string askString(Io& io, std::string_view question, std::string_view def) {
  io.write(def.empty() ? fmt::format("{}: ", question) : fmt::format("{} [{}]: ", question, def));
  std::string answer = readAnswer(io);
  return answer.empty() ? std::string(def) : answer;
}

core::Result<std::string> askName(Io& io, std::string_view question, std::string_view def) {
  return askUntil(io, question, def, isWizardName,
                  "   ❌ Invalid name! Only lowercase letters, numbers, and hyphens (-) are allowed.\n");
}

core::Result<std::string> askDomain(Io& io, std::string_view question, std::string_view def) {
  return askUntil(
      io, question, def, [](const std::string& s) { return s.empty() || isWizardDomain(s); },
      "   ❌ Invalid domain! Only lowercase letters, numbers, hyphens (-), and periods (.) are allowed.\n");
}

core::Result<long long> askInt(Io& io, std::string_view question, long long def) {
  while (true) {
    io.write(def >= 1 ? fmt::format("{} [{}]: ", question, def) : fmt::format("{}: ", question));
    const std::string answer = readAnswer(io);
    if (answer.empty()) return def;
    const auto n = core::parseLeadingInt(answer);
    // The integer is taken from the start of the answer, so "8080abc" gives 8080; 0 or 70000 is
    // refused and the question is asked again.
    if (n && *n >= 1 && *n <= 65535) return *n;
    io.write("   Please enter a valid port number (1-65535)\n");
    VT_TRY(checkCanAskAgain(io, question));
  }
}

bool askConfirm(Io& io, std::string_view question, bool def) {
  io.write(fmt::format("{} [{}]: ", question, def ? "Y/n" : "y/N"));
  const std::string answer = core::toLower(readAnswer(io));
  if (answer.empty()) return def;
  // Only "y" and "yes", in any letter case after toLower, mean yes; any other answer is a no and
  // never asks again.
  return answer == "y" || answer == "yes";
}

core::Result<std::string> askChoice(Io& io, std::string_view question, const std::vector<std::string>& options,
                                    std::size_t defIndex) {
  // An out-of-range default, including any default on an empty option list, fails before anything
  // is printed.
  if (defIndex >= options.size()) return core::fail(fmt::format("no option to choose for \"{}\"", question));
  io.write(fmt::format("{}:\n", question));
  for (std::size_t i = 0; i < options.size(); ++i) {
    io.write(fmt::format("   {} {}. {}\n", i == defIndex ? "*" : " ", i + 1, options[i]));
  }
  while (true) {
    io.write("   Choose [1]: ");
    const std::string answer = readAnswer(io);
    if (answer.empty()) return options[defIndex];
    const auto n = core::parseLeadingInt(answer);
    // Answers are 1-based: with three options, "2" returns options[1]. The cast is applied only
    // after the check has ruled out values below 1.
    if (n && *n >= 1 && static_cast<unsigned long long>(*n) <= options.size()) return options[*n - 1];
    io.write(fmt::format("   Please choose 1-{}\n", options.size()));
    VT_TRY(checkCanAskAgain(io, question));
  }
}

EnvMap askEnvVars(Io& io, const std::vector<std::string>& detected) {
  EnvMap vars;
  if (detected.empty()) {
    io.write("Environment variables? (leave empty to skip)\n");
    io.write("   Enter KEY=VALUE pairs, one per line, empty to finish:\n");
    readTypedVars(io, vars);
    return vars;
  }
  io.write("We found these env vars in your .env file:\n");
  for (const std::string& entry : detected) {
    auto kv = splitPair(entry);
    // The AI key is a local credential and never leaves the machine.
    if (!kv || core::toUpper(kv->first) == "VT_AI_KEY") continue;
    io.write(fmt::format("   {} = {}\n", kv->first, maskValue(kv->second)));
    vars[kv->first] = kv->second;
  }
  // Declining clears only the detected entries; typed lines read next are still added.
  if (!askConfirm(io, "Include these in deployment?", true)) vars.clear();
  io.write("   Add more? (KEY=VALUE, one per line, empty to finish):\n");
  readTypedVars(io, vars);
  return vars;
}

std::string maskValue(std::string_view value) {
  // For example, "abcdefghij" (10 bytes) becomes "abcd**ghij", and "secret" becomes "******".
  if (value.size() <= 8) return std::string(value.size(), '*');
  return std::string(value.substr(0, 4)) + std::string(value.size() - 8, '*') +
         std::string(value.substr(value.size() - 4));
}

}  // namespace vt::wizard
