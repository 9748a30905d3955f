// Finding the command and parsing its flags, with the rules and messages of
// the Go-style parsers users know: the command path is found first by
// skipping flags (a flag that takes a value skips the word after it), then
// the chosen command parses every remaining word against its own and its
// inherited flags, with flags allowed anywhere and "--" ending them.
#include <algorithm>

#include <fmt/format.h>

#include "cli/command.h"
#include "cli/find.h"
#include "cli/go_text.h"
#include "console/console.h"

namespace vt::cli {

namespace {

using FlagSet = std::vector<Command::FlagState*>;

// Linear search by long name; if two flags in the set share a name, the one earlier in the set's
// order is returned.
Command::FlagState* byName(const FlagSet& set, std::string_view name) {
  for (auto* f : set)
    if (f->definition.name == name) return f;
  return nullptr;
}

Command::FlagState* byShorthand(const FlagSet& set, char c) {
  for (auto* f : set)
    if (f->definition.shorthand != 0 && f->definition.shorthand == c) return f;
  return nullptr;
}

// A null flag, meaning an unknown name, counts as not bool, which is why takesNextWord assumes
// unknown flags take a value.
bool isBool(const Command::FlagState* f) { return f != nullptr && f->definition.kind == FlagKind::Bool; }

// The value in canonical form ("true"/"false", decimal digits), or strconv's error.
core::Result<std::string> canonicalValue(FlagKind kind, const std::string& value) {
  // Bool and int values are parsed with the Go rules and stored in canonical form, so later reads
  // see only "true"/"false" or plain decimal digits.
  if (kind == FlagKind::Bool) {
    VT_TRY_ASSIGN(bool b, parseGoBool(value));
    return std::string(b ? "true" : "false");
  }
  if (kind == FlagKind::Int) {
    VT_TRY_ASSIGN(std::int64_t n, parseGoInt(value));
    return std::to_string(n);
  }
  return value;
}

// On a bad value the flag and its changed mark are left as they were, and the message names it
// "-o, --output" or just "--output". On success onSet gets the canonical text, not the raw word.
core::Result<void> setFlag(Command::FlagState& f, const std::string& value) {
  core::Result<std::string> canonical = canonicalValue(f.definition.kind, value);
  if (!canonical) {
    std::string flagName = f.definition.shorthand != 0
                               ? fmt::format("-{}, --{}", f.definition.shorthand, f.definition.name)
                               : "--" + f.definition.name;
    return core::fail(fmt::format("invalid argument {} for {} flag: {}", goQuote(value), goQuote(flagName),
                                  canonical.error().text()));
  }
  f.value = *canonical;
  f.changed = true;
  if (f.definition.onSet) f.definition.onSet(f.value);
  return {};
}

// Walks the words once against one flag set, consuming flag values and collecting every other word
// as positional.
class FlagParser {
 public:
  explicit FlagParser(FlagSet set) : set_(std::move(set)) {}

  core::Result<std::vector<std::string>> parse(const std::vector<std::string>& words) {
    std::vector<std::string> positional;
    // "" and "-" are positional, "--" ends flag parsing, "--x" is long and "-x" is shorthand; the
    // helpers take i by reference so they can consume the next word as a value.
    for (std::size_t i = 0; i < words.size(); ++i) {
      const std::string& s = words[i];
      if (s.size() < 2 || s[0] != '-') {
        positional.push_back(s);
      } else if (s == "--") {
        positional.insert(positional.end(), words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end());
        break;
      } else if (s[1] == '-') {
        VT_TRY(parseLong(s, words, i));
      } else {
        VT_TRY(parseShorts(s, words, i));
      }
    }
    return positional;
  }

 private:
  // "--port=80" sets 80 and "--port=" an empty value; a bool "--force" sets "true"; "--port 80"
  // consumes the next word; "---x" and "--=x" are bad syntax.
  core::Result<void> parseLong(const std::string& s, const std::vector<std::string>& words, std::size_t& i) {
    std::string_view body = std::string_view(s).substr(2);
    if (body.empty() || body[0] == '-' || body[0] == '=') return core::fail("bad flag syntax: " + s);
    auto eq = body.find('=');
    std::string name(body.substr(0, eq));
    Command::FlagState* f = byName(set_, name);
    if (f == nullptr) return core::fail("unknown flag: --" + name);
    if (eq != std::string_view::npos) return setFlag(*f, std::string(body.substr(eq + 1)));
    if (isBool(f)) return setFlag(*f, "true");
    if (i + 1 < words.size()) return setFlag(*f, words[++i]);
    return core::fail("flag needs an argument: " + s);
  }

  // In "-vq" two bool flags each become true; a flag that takes a value uses the rest of the word
  // ("-p80"), the text after '=' ("-p=80") or the next word. The '=' test comes first, so
  // "-v=false" sets a bool explicitly.
  core::Result<void> parseShorts(const std::string& s, const std::vector<std::string>& words, std::size_t& i) {
    std::string_view shorts = std::string_view(s).substr(1);
    while (!shorts.empty()) {
      char c = shorts[0];
      Command::FlagState* f = byShorthand(set_, c);
      if (f == nullptr) return core::fail(fmt::format("unknown shorthand flag: '{}' in -{}", c, shorts));
      if (shorts.size() > 2 && shorts[1] == '=') {
        VT_TRY(setFlag(*f, std::string(shorts.substr(2))));
        return {};
      }
      if (isBool(f)) {
        VT_TRY(setFlag(*f, "true"));
        shorts.remove_prefix(1);
        continue;
      }
      if (shorts.size() > 1) return setFlag(*f, std::string(shorts.substr(1)));
      if (i + 1 < words.size()) return setFlag(*f, words[++i]);
      return core::fail(fmt::format("flag needs an argument: '{}' in -{}", c, shorts));
    }
    return {};
  }

  FlagSet set_;
};

// Applies the command's argument rule to the positional words left after flag parsing.
core::Result<void> checkArgs(const Command& cmd, const std::vector<std::string>& args) {
  const int n = static_cast<int>(args.size());
  const ArgRule& rule = cmd.args;
  switch (rule.kind) {
    case ArgRule::Kind::Any: return {};
    case ArgRule::Kind::None:
      if (n > 0)
        return core::fail(fmt::format("unknown command {} for {}", goQuote(args[0]), goQuote(cmd.commandPath())));
      return {};
    case ArgRule::Kind::AtMost:
      if (n > rule.n) return core::fail(fmt::format("accepts at most {} arg(s), received {}", rule.n, n));
      return {};
    case ArgRule::Kind::AtLeast:
      if (n < rule.n) return core::fail(fmt::format("requires at least {} arg(s), only received {}", rule.n, n));
      return {};
    case ArgRule::Kind::Exactly:
      if (n != rule.n) return core::fail(fmt::format("accepts {} arg(s), received {}", rule.n, n));
      return {};
  }
  return {};
}

// Walks from cmd up through its parents and returns the address of the first member that tests
// true, so the nearest command's handler overrides its ancestors'; null when none sets one.
template <typename F>
auto nearest(Command& cmd, F member) -> decltype(&(cmd.*member)) {
  for (Command* c = &cmd; c != nullptr; c = c->parent())
    if (c->*member) return &(c->*member);
  return nullptr;
}

}  // namespace

namespace detail {

namespace {

// Index of the first word that is neither a flag nor a flag's value, or -1.
std::ptrdiff_t firstPositional(Command& cmd, const std::vector<std::string>& args) {
  // The default flags must be in the set, or they would be unknown here and assumed to take the
  // next word.
  cmd.ensureDefaultFlags();
  FlagSet set = cmd.flagSet();
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& s = args[i];
    if (s == "--") return -1;
    if (takesNextWord(set, s)) {
      // A trailing "--flag value" pair ends the search.
      if (args.size() - i <= 2) return -1;
      ++i;
      continue;
    }
    // In ["--port", "80", "deploy"] the flag skips "80" and index 2 is returned; empty words are
    // passed over.
    if (!s.empty() && s[0] != '-') return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

std::string suggestionText(const Command& cmd, std::string_view typed) {
  auto names = suggestionsFor(cmd, typed);
  if (names.empty()) return {};
  std::string out = "\n\nDid you mean this?\n";
  for (const auto& n : names) out += "\t" + n + "\n";
  return out;
}

}  // namespace

// Does the word `s` take the next word as its value, as far as finding the
// command path goes? Unknown flags are assumed to take one.
bool takesNextWord(const FlagSet& set, const std::string& s) {
  // "--port=80" and "-p=80" carry their value; "--port" takes one unless it is a bool flag; a
  // group such as "-vq" is assumed to take none.
  if (s.find('=') != std::string::npos) return false;
  if (s.starts_with("--")) return !isBool(byName(set, std::string_view(s).substr(2)));
  if (s.size() == 2 && s[0] == '-') return !isBool(byShorthand(set, s[1]));
  return false;
}

// args is a copy; each matched child name is erased, so the words returned are exactly what the
// final command parses. The walk stops at the first positional word that is not a child, and that
// word stays in args.
Found findCommand(Command& root, std::vector<std::string> args) {
  Command* cmd = &root;
  for (;;) {
    std::ptrdiff_t at = firstPositional(*cmd, args);
    if (at < 0) break;
    Command* next = cmd->findChild(args[static_cast<std::size_t>(at)]);
    if (next == nullptr) break;
    args.erase(args.begin() + at);
    cmd = next;
  }
  return {cmd, std::move(args)};
}

// A root that has children but no argument rule of its own takes no
// positional words: the first one is an unknown command.
core::Result<void> checkRootWords(Command& cmd, const std::vector<std::string>& args) {
  // Only a root with children and the Any rule is checked here; other commands leave extra words
  // to checkArgs.
  if (cmd.parent() != nullptr || cmd.children().empty() || cmd.args.kind != ArgRule::Kind::Any) return {};
  std::ptrdiff_t at = firstPositional(cmd, args);
  if (at < 0) return {};
  const std::string& word = args[static_cast<std::size_t>(at)];
  return core::fail(
      fmt::format("unknown command {} for {}{}", goQuote(word), goQuote(cmd.commandPath()), suggestionText(cmd, word)));
}

}  // namespace detail

using detail::checkRootWords;
using detail::findCommand;
using detail::Found;

core::Result<Invocation> resolve(Command& root, const std::vector<std::string>& argv) {
  Found found = findCommand(root, argv);
  Command& cmd = *found.command;
  VT_TRY(checkRootWords(cmd, found.args));

  cmd.ensureDefaultFlags();
  FlagSet set = cmd.flagSet();
  // Every flag the command sees, inherited ones included, is reset to its default so changed()
  // reflects only this command line, even when the tree is resolved more than once.
  for (auto* f : set) {
    f->value = f->definition.defaultValue;
    f->changed = false;
  }

  Invocation inv{&cmd, {}, Invocation::Outcome::Run};
  // With flag parsing disabled every word, flag-like or not, goes to the command and all flags
  // stay at their defaults.
  if (cmd.disableFlagParsing) {
    inv.args = found.args;
  } else {
    auto parsed = FlagParser(set).parse(found.args);
    if (!parsed) {
      // The nearest flagErrorFunc, if any, rewrites the parse error before it is returned.
      if (auto* handler = nearest(cmd, &Command::flagErrorFunc)) return core::fail((*handler)(cmd, parsed.error()));
      return core::fail(parsed.error());
    }
    inv.args = std::move(*parsed);
  }

  // Help wins over version, and the version flag is read only when the command has a version. Only
  // a run checks the argument rule, so "--help" with wrong arguments still succeeds.
  if (cmd.getBool("help")) {
    inv.outcome = Invocation::Outcome::Help;
  } else if (!cmd.version.empty() && cmd.getBool("version")) {
    inv.outcome = Invocation::Outcome::Version;
  } else if (!cmd.runnable()) {
    inv.outcome = Invocation::Outcome::Help;
  } else {
    VT_TRY(checkArgs(cmd, inv.args));
  }
  return inv;
}

core::Result<void> execute(Command& root, const std::vector<std::string>& argv) {
  installDefaultCommands(root);
  VT_TRY_ASSIGN(Invocation inv, resolve(root, argv));
  Command& cmd = *inv.command;
  switch (inv.outcome) {
    case Invocation::Outcome::Help: console::writeOut(helpText(cmd)); return {};
    case Invocation::Outcome::Version:
      console::writeOut(replaceAll(cmd.versionTemplate, "{{.Version}}", cmd.version));
      return {};
    case Invocation::Outcome::Run: break;
  }
  if (!cmd.builtin) {
    // Only the nearest persistentPreRun runs, built-in commands skip it, and a failing hook stops
    // the command.
    if (auto* hook = nearest(cmd, &Command::persistentPreRun)) VT_TRY((*hook)(cmd));
  }
  return cmd.run(cmd, inv.args);
}

}  // namespace vt::cli
