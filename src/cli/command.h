// The command tree: commands with aliases, help texts, flags (local and
// persistent, inherited by sub-commands) and argument rules, with the
// parsing semantics of the common Go-style command-line parsers.
// Commands are registered from outside (src/commands), never from here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace vt::cli {

enum class FlagKind { Bool, String, Int };

struct FlagSpec {
  std::string name;       // without dashes: "email"
  char shorthand = 0;     // 'e', or 0 for none
  FlagKind kind = FlagKind::String;
  std::string defaultValue;  // "false", "", "0", "t1", "100" ...
  std::string help;
};

struct ArgRule {
  enum class Kind { Any, None, AtMost, AtLeast, Exactly };
  Kind kind = Kind::Any;
  int n = 0;
  static ArgRule any() { return {Kind::Any, 0}; }
  static ArgRule none() { return {Kind::None, 0}; }
  static ArgRule atMost(int n) { return {Kind::AtMost, n}; }
  static ArgRule atLeast(int n) { return {Kind::AtLeast, n}; }
  static ArgRule exactly(int n) { return {Kind::Exactly, n}; }
};

class Command;
using Action = std::function<Result<void>(Command& cmd, const std::vector<std::string>& args)>;

class Command {
 public:
  Command(std::string use, std::string shortHelp);

  // Help texts and rules; set before parsing.
  std::string use;      // "deploy [PATH]": the first word is the name
  std::string shortHelp;
  std::string longHelp;
  std::string example;
  std::vector<std::string> aliases;
  ArgRule args;
  Action run;           // empty: the command only prints its help

  [[nodiscard]] std::string name() const;
  Command& addCommand(std::unique_ptr<Command> child);  // returns the child
  void addFlag(FlagSpec spec);            // local to this command
  void addPersistentFlag(FlagSpec spec);  // inherited by every descendant

  // Values after parsing, looked up in this command's flags and then in the
  // persistent flags of its ancestors.
  [[nodiscard]] bool getBool(std::string_view name) const;
  [[nodiscard]] std::string getString(std::string_view name) const;
  [[nodiscard]] std::int64_t getInt(std::string_view name) const;
  // True when the user gave the flag on the command line.
  [[nodiscard]] bool changed(std::string_view name) const;

  [[nodiscard]] Command* parent() const { return parent_; }
  [[nodiscard]] const std::vector<std::unique_ptr<Command>>& children() const { return children_; }

  struct FlagState {
    FlagSpec spec;
    std::string value;
    bool changed = false;
  };
  [[nodiscard]] const std::vector<FlagState>& localFlags() const { return local_; }
  [[nodiscard]] const std::vector<FlagState>& persistentFlags() const { return persistent_; }
  [[nodiscard]] const FlagState* findFlag(std::string_view name) const;
  [[nodiscard]] FlagState* findFlag(std::string_view name);

 private:
  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> children_;
  std::vector<FlagState> local_;
  std::vector<FlagState> persistent_;
};

}  // namespace vt::cli
