// The wizard's question primitives. They print plain text (never coloured,
// also in JSON mode) and read answers line by line, trimmed of white space.
// A question that would ask again after standard input has ended fails
// instead, naming the question, so a piped dialogue can never spin forever.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace vt::wizard {

// Where the dialogue reads and writes. The console's shared standard-input
// reader and standard output in production; a scripted one in tests.
class Io {
 public:
  virtual ~Io() = default;
  // One line without its line end; empty at end of input.
  virtual std::string readLine() = 0;
  // True once nothing more can be read.
  virtual bool atEOF() = 0;
  virtual void write(std::string_view text) = 0;
};

// Standard input and output through the console module.
[[nodiscard]] Io& consoleIo();

using EnvMap = std::map<std::string, std::string>;

// "<question> [<default>]: " (or "<question>: " without a default); an empty
// answer gives the default.
[[nodiscard]] std::string askString(Io& io, std::string_view question, std::string_view def);

// askString until the answer matches ^[a-z0-9-]+$.
[[nodiscard]] core::Result<std::string> askName(Io& io, std::string_view question, std::string_view def);

// askString until the answer is empty or matches ^[a-z0-9.-]+$.
[[nodiscard]] core::Result<std::string> askDomain(Io& io, std::string_view question, std::string_view def);

// A port: "<question> [<def>]: " when def >= 1, else "<question>: "; an
// empty answer gives `def` as it is (even 0); otherwise the integer at the
// start of the answer when it lies in 1..65535.
[[nodiscard]] core::Result<long long> askInt(Io& io, std::string_view question, long long def);

// "<question> [Y/n]: " or "[y/N]: "; empty gives `def`, "y"/"yes" yes,
// anything else no.
[[nodiscard]] bool askConfirm(Io& io, std::string_view question, bool def);

// A numbered list with "*" before the default; an empty answer gives the
// default option, 1..N that option. Returns the option's text.
[[nodiscard]] core::Result<std::string> askChoice(Io& io, std::string_view question,
                                                  const std::vector<std::string>& options, std::size_t defIndex);

// The variables to deploy: the detected KEY=VALUE entries (shown masked,
// the reserved CLI key left out) if the user keeps them, plus any typed in,
// one per line, until an empty line.
[[nodiscard]] EnvMap askEnvVars(Io& io, const std::vector<std::string>& detected);

// More than 8 bytes: first 4 bytes, one "*" per byte between, last 4 bytes;
// otherwise one "*" per byte.
[[nodiscard]] std::string maskValue(std::string_view value);

}  // namespace vt::wizard
