// The help page in the layout users of Go-style tools know: long text,
// Usage, Aliases, Examples, Available Commands, Flags, Global Flags.
#include <algorithm>

#include <fmt/format.h>

#include "cli/command.h"
#include "cli/go_text.h"
#include "cli/help_parts.h"
#include "core/utf8.h"

namespace vt::cli {

using detail::flagHelpLine;
using detail::flagValueType;
using detail::useLine;

namespace {

// Floor for the width of the command-name column under Available Commands.
constexpr std::size_t kMinNamePadding = 11;

// Keeps leading whitespace and drops only the tail. Text that is all whitespace becomes empty.
std::string trimTrailingSpace(std::string_view s) {
  std::string_view t = core::trimSpace(s);
  if (t.empty()) return {};
  return std::string(s.substr(0, static_cast<std::size_t>(t.data() - s.data()) + t.size()));
}

// One line per flag, sorted by name, help texts aligned one column after the
// longest "  -x, --name type" part.
std::string flagUsages(std::vector<Command::FlagState*> flags) {
  // Each help text starts three spaces past the longest left part. For example, with "  -v,
  // --verbose" (15) and "      --help" (12), the help row gets 15-12+3=6 spaces.
  std::sort(flags.begin(), flags.end(),
            [](const auto* a, const auto* b) { return a->definition.name < b->definition.name; });
  std::vector<std::pair<std::string, std::string>> rows;
  std::size_t width = 0;
  for (const auto* f : flags) {
    const FlagDef& s = f->definition;
    // Without a shorthand, six spaces stand in for "  -x, " so every "--name" lines up.
    std::string left = s.shorthand != 0 ? fmt::format("  -{}, --{}", s.shorthand, s.name) : "      --" + s.name;
    if (!flagValueType(s).empty()) left += " " + flagValueType(s);
    std::string right = flagHelpLine(s);
    width = std::max(width, left.size());
    rows.emplace_back(std::move(left), std::move(right));
  }
  std::string out;
  for (const auto& [left, right] : rows) out += left + std::string(width - left.size() + 3, ' ') + right + "\n";
  return out;
}

// Counts every child, hidden ones too. For example, children "get" and "configure-all" give 13,
// and shorter names still give 11.
std::size_t namePadding(const Command& parent) {
  std::size_t n = kMinNamePadding;
  for (const auto& c : parent.children()) n = std::max(n, c->name().size());
  return n;
}

}  // namespace

namespace detail {

std::string useLine(const Command& cmd) {
  // For example, use "set <key>" under "vt config" gives "vt config set <key> [flags]". A use that
  // already says [flags] is left as is.
  std::string line = cmd.parent() != nullptr ? cmd.parent()->commandPath() + " " + cmd.use : cmd.use;
  // Every command has at least its --help flag.
  if (line.find("[flags]") == std::string::npos) line += " [flags]";
  return line;
}

std::string flagValueType(const FlagDef& definition) {
  switch (definition.kind) {
    case FlagKind::Bool: return "";
    case FlagKind::Int: return "int";
    case FlagKind::String: return "string";
  }
  return "";
}

// The default is omitted when it is the zero value: false, 0, an empty string, or no default at
// all. A string default is Go-quoted, as in (default "x"), and other kinds appear raw.
std::string flagHelpLine(const FlagDef& s) {
  bool zeroDefault = true;
  switch (s.kind) {
    case FlagKind::Bool: zeroDefault = s.defaultValue == "false" || s.defaultValue.empty(); break;
    case FlagKind::Int: zeroDefault = s.defaultValue == "0" || s.defaultValue.empty(); break;
    case FlagKind::String: zeroDefault = s.defaultValue.empty(); break;
  }
  if (zeroDefault) return s.help;
  return s.help + (s.kind == FlagKind::String ? fmt::format(" (default {})", goQuote(s.defaultValue))
                                              : fmt::format(" (default {})", s.defaultValue));
}

// Keeps the flags of flagSet whose pointers are not among inheritedFlags.
std::vector<Command::FlagState*> localFlagsOf(Command& cmd) {
  std::vector<Command::FlagState*> local;
  std::vector<Command::FlagState*> inherited = cmd.inheritedFlags();
  for (auto* f : cmd.flagSet())
    if (std::find(inherited.begin(), inherited.end(), f) == inherited.end()) local.push_back(f);
  return local;
}

}  // namespace detail

std::string usageText(Command& cmd) {
  // Adds the default flags first so that --help shows up under Flags.
  cmd.ensureDefaultFlags();
  std::string out = "Usage:";
  if (cmd.runnable()) out += "\n  " + useLine(cmd);
  if (cmd.hasAvailableChildren()) out += "\n  " + cmd.commandPath() + " [command]";
  if (!cmd.aliases.empty()) {
    out += "\n\nAliases:\n  " + cmd.name();
    for (const auto& a : cmd.aliases) out += ", " + a;
  }
  if (!cmd.example.empty()) out += "\n\nExamples:\n" + cmd.example;
  if (cmd.hasAvailableChildren()) {
    out += "\n\nAvailable Commands:";
    std::size_t pad = namePadding(cmd);
    // Same listing rule as completeWords, so help and completion show the same commands, the help
    // builtin included.
    for (const Command* c : cmd.sortedChildren())
      if (c->isAvailable() || (c->builtin && c->name() == "help"))
        out += "\n  " + core::padRight(c->name(), pad) + " " + c->shortHelp;
  }
  std::vector<Command::FlagState*> local = detail::localFlagsOf(cmd);
  std::vector<Command::FlagState*> inherited = cmd.inheritedFlags();
  if (!local.empty()) out += "\n\nFlags:\n" + trimTrailingSpace(flagUsages(local));
  if (!inherited.empty()) out += "\n\nGlobal Flags:\n" + trimTrailingSpace(flagUsages(inherited));
  if (cmd.hasAvailableChildren())
    out += "\n\nUse \"" + cmd.commandPath() + " [command] --help\" for more information about a command.";
  for (const HelpTopic& topic : cmd.helpTopics)
    out += "\nUse \"" + cmd.commandPath() + " help " + topic.name + "\" for " + topic.summary + ".";
  return out + "\n";
}

std::string helpTopicText(const HelpTopic& topic) {
  std::size_t width = 0;
  // Width is counted in code points, not bytes, so names with non-ASCII text line up.
  for (const auto& e : topic.entries) width = std::max(width, core::codePointCount(e.name));
  std::string out = trimTrailingSpace(topic.intro) + "\n\n";
  for (const auto& e : topic.entries) out += "  " + core::padRight(e.name, width) + "   " + e.text + "\n";
  return out;
}

std::string helpText(Command& cmd) {
  std::string out;
  // longHelp is preferred. The usage block is added only for a command that runs or has children,
  // so a bare topic-like command prints just its text.
  const std::string& text = cmd.longHelp.empty() ? cmd.shortHelp : cmd.longHelp;
  if (!text.empty()) out += trimTrailingSpace(text) + "\n\n";
  if (cmd.runnable() || !cmd.children().empty()) out += usageText(cmd);
  return out;
}

}  // namespace vt::cli
