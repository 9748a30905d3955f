// The command tree: commands with aliases, help texts, flags (local and
// persistent, inherited by sub-commands) and argument rules, with the
// parsing semantics of the common Go-style command-line parsers.
// Commands are registered from outside (src/commands), never from here.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace vt::cli {

// Duration: Go-style text ("90s", "1h30m"), kept in its canonical form ("1m30s").
enum class FlagKind { Bool, String, Int, Duration };

struct FlagDef {
  std::string name;    // without dashes: "email"
  char shorthand = 0;  // 'e', or 0 for none
  FlagKind kind = FlagKind::String;
  std::string defaultValue;  // "false", "", "0", "t1", "100" ...
  std::string help;
  // Called with the canonical value each time the command line sets the
  // flag, while parsing goes on (a bound variable, in effect).
  std::function<void(const std::string& value)> onSet;
  // The values completion offers for the flag (--tier: t1, t2, t3); none:
  // file names.
  std::function<std::vector<std::string>()> completeValues;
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

// A page "help <name>" shows that is no command: the environment, say.
struct HelpTopic {
  std::string name;     // "environment"
  std::string summary;  // ends the root help's pointer line: Use "vt help <name>" for <summary>.
  std::string intro;    // the text above the entries
  struct Entry {
    std::string name;
    std::string text;  // one line
  };
  std::vector<Entry> entries;
};

class Command;
using Action = std::function<core::Result<void>(Command& cmd, const std::vector<std::string>& args)>;

class Command {
 public:
  Command(std::string use, std::string shortHelp);

  // Help texts and rules; set before parsing.
  std::string use;  // "deploy [PATH]": the first word is the name
  std::string shortHelp;
  std::string longHelp;
  std::string example;
  std::vector<std::string> aliases;
  ArgRule args;
  Action run;  // empty: the command only prints its help
  // The words completion offers for the next positional argument, given the
  // command with its flags parsed and the positional arguments before it.
  // It must work offline: completion never waits on a network.
  std::function<std::vector<std::string>(Command& cmd, const std::vector<std::string>& args)> completeArgs;

  // Root only: the pages of "help <topic>".
  std::vector<HelpTopic> helpTopics;
  // Root only: a non-empty version adds --version/-v, which prints
  // versionTemplate with "{{.Version}}" replaced by the version.
  std::string version;
  std::string versionTemplate = "{{.Version}}\n";
  bool hidden = false;              // left out of help, suggestions and completion
  bool builtin = false;             // supplied by the parser: the pre-run hook skips it
  bool disableFlagParsing = false;  // every argument is positional
  // Run before the action of this command or any descendant (the nearest
  // one up the tree wins), after flag parsing and the argument check.
  std::function<core::Result<void>(Command&)> persistentPreRun;
  // True when this run of the command promises to reach no network (a dry
  // run, say): the pre-run hook then fetches nothing. Empty: it may.
  std::function<bool(const Command&)> offline;
  // Maps a flag-parsing error to the error reported (nearest one wins).
  std::function<core::Error(Command&, const core::Error&)> flagErrorFunc;

  [[nodiscard]] std::string name() const;
  Command& addCommand(std::unique_ptr<Command> child);  // returns the child
  void addFlag(FlagDef definition);                     // local to this command
  void addPersistentFlag(FlagDef definition);           // inherited by every descendant

  // Values after parsing, looked up in this command's flags and then in the
  // persistent flags of its ancestors.
  [[nodiscard]] bool getBool(std::string_view name) const;
  [[nodiscard]] std::string getString(std::string_view name) const;
  [[nodiscard]] std::int64_t getInt(std::string_view name) const;
  [[nodiscard]] std::chrono::nanoseconds getDuration(std::string_view name) const;
  // True when the user gave the flag on the command line.
  [[nodiscard]] bool changed(std::string_view name) const;

  [[nodiscard]] Command* parent() const { return parent_; }
  [[nodiscard]] const std::vector<std::unique_ptr<Command>>& children() const { return children_; }

  struct FlagState {
    FlagDef definition;
    std::string value;
    bool changed = false;
  };
  [[nodiscard]] const std::vector<FlagState>& localFlags() const { return local_; }
  [[nodiscard]] const std::vector<FlagState>& persistentFlags() const { return persistent_; }
  [[nodiscard]] const FlagState* findFlag(std::string_view name) const;
  [[nodiscard]] FlagState* findFlag(std::string_view name);

  // "vt config set": the names from the root down.
  [[nodiscard]] std::string commandPath() const;
  [[nodiscard]] bool runnable() const { return static_cast<bool>(run); }
  [[nodiscard]] bool hasAlias(std::string_view alias) const;
  // The child named or aliased `word`, or nullptr.
  [[nodiscard]] Command* findChild(std::string_view word) const;
  // Shown in help and offered as a suggestion: not hidden, not the help
  // command, and runnable or with such children of its own.
  [[nodiscard]] bool isAvailable() const;
  [[nodiscard]] bool hasAvailableChildren() const;
  // Children sorted by name (the order help lists them in).
  [[nodiscard]] std::vector<Command*> sortedChildren() const;
  // Adds the parser's own --help (and --version on a versioned root) once.
  void ensureDefaultFlags();

  // Every flag that parsing this command accepts: its own, then inherited
  // persistent ones (a name already present is not added again).
  [[nodiscard]] std::vector<FlagState*> flagSet();
  // The inherited part of flagSet() alone.
  [[nodiscard]] std::vector<FlagState*> inheritedFlags();

 private:
  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> children_;
  std::vector<FlagState> local_;
  std::vector<FlagState> persistent_;
};

// ---- Parsing and running -------------------------------------------------

// What the command line asks for once the command is found and its flags
// are parsed.
struct Invocation {
  enum class Outcome { Run, Help, Version };
  Command* command = nullptr;
  std::vector<std::string> args;  // positional arguments
  Outcome outcome = Outcome::Run;
};

// Finds the command named by `argv` (the arguments after the program name),
// parses its flags and checks its argument rule. Errors carry the parser's
// texts ("unknown flag: --x", "accepts 1 arg(s), received 0", ...); flag
// errors pass through the nearest flagErrorFunc.
[[nodiscard]] core::Result<Invocation> resolve(Command& root, const std::vector<std::string>& argv);

// resolve(), then print help or the version to standard output, or run the
// pre-run hook and the action. Adds the help and completion commands first.
[[nodiscard]] core::Result<void> execute(Command& root, const std::vector<std::string>& argv);

// The help page of `cmd` (long or short text, then usage).
[[nodiscard]] std::string helpText(Command& cmd);
// The usage block alone ("Usage:" ... ).
[[nodiscard]] std::string usageText(Command& cmd);
// The page of a help topic: its intro, then one aligned line per entry.
[[nodiscard]] std::string helpTopicText(const HelpTopic& topic);

// Names of the available children of `parent` within edit distance 2 of
// `typed` or starting with it (letter case ignored), in help order.
[[nodiscard]] std::vector<std::string> suggestionsFor(const Command& parent, std::string_view typed);

// Adds "help [command]", "completion" and the hidden "__complete" to a root
// with children; does nothing when they are there already.
void installDefaultCommands(Command& root);

// The candidates for the last word of `words` (the words after the program
// name, the last one possibly empty), one "name\tdescription" per line,
// then ":<directive>" (4: offer no file names; 0: file names are fine).
// Words from completeValues and completeArgs are offered only when
// isShellSafeWord holds for them.
[[nodiscard]] std::string completeWords(Command& root, const std::vector<std::string>& words);

// A word the shell takes as it stands once completion has put it on the
// command line: letters, digits, ".", "_" and "-", not starting with "-".
// Any other (a name with "$(", ";", a quote, a space or a line break in it)
// could make the command line do more than name it, and is never offered.
[[nodiscard]] bool isShellSafeWord(std::string_view word);

// A manual page: "vt-config-set.1" and its roff text (man macros).
struct ManPage {
  std::string fileName;
  std::string text;
};
// Section 1 pages of `root` and of every command help lists below it, the
// root's first; each help topic is a section of the root's page. Call
// installDefaultCommands first for pages of the parser's own commands.
[[nodiscard]] std::vector<ManPage> manPages(Command& root);

enum class Shell { Bash, Zsh, Fish, PowerShell };
// A completion script for `shell` that asks `program __complete ...`.
[[nodiscard]] std::string completionScript(Shell shell, std::string_view program);

}  // namespace vt::cli
