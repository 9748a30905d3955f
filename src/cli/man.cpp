// Manual pages from the command tree, so that they say what the help says.
// roff reads a line that starts with "." or "'" as a request and "\" as an
// escape, and turns a plain "-" into a hyphen: every text is escaped, and
// non-ASCII text travels as \[uXXXX], which needs no input encoding.
#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "cli/command.h"
#include "cli/help_parts.h"
#include "core/utf8.h"

namespace vt::cli {

namespace {

std::string escape(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const auto [rune, size] = core::decodeRune(text);
    text.remove_prefix(std::max<std::size_t>(size, 1));
    if (rune == '\\') out += "\\e";
    else if (rune == '-')
      out += "\\-";
    else if (rune < 0x80)
      out.push_back(static_cast<char>(rune));
    else
      out += fmt::format("\\[u{:04X}]", static_cast<std::uint32_t>(rune));
  }
  // A line must not start a request.
  if (out.starts_with(".") || out.starts_with("'")) out.insert(0, "\\&");
  return out;
}

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

std::string pageName(const Command& cmd) {
  std::string name = cmd.commandPath();
  std::replace(name.begin(), name.end(), ' ', '-');
  return name;
}

// Help text as roff: a blank line starts a paragraph, indented lines keep
// their layout (the tables and examples of the help), the rest is filled.
std::string block(std::string_view text) {
  std::string out;
  bool verbatim = false;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    const bool indented = !line.empty() && (line[0] == ' ' || line[0] == '\t');
    if (indented != verbatim) {
      out += indented ? (out.empty() || out.ends_with(".PP\n") ? ".nf\n" : ".PP\n.nf\n") : ".fi\n";
      verbatim = indented;
    }
    if (line.find_first_not_of(" \t") == std::string_view::npos) {
      if (!verbatim && !out.empty() && !out.ends_with(".PP\n")) out += ".PP\n";
      continue;
    }
    out += escape(line) + "\n";
  }
  if (verbatim) out += ".fi\n";
  return out;
}

// Kept line for line (examples).
std::string verbatim(std::string_view text) {
  std::string out = ".nf\n";
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    out += escape(text.substr(start, end - start)) + "\n";
    start = end + 1;
  }
  return out + ".fi\n";
}

std::string flagItems(const std::vector<Command::FlagState*>& flags) {
  std::vector<Command::FlagState*> sorted = flags;
  std::sort(sorted.begin(), sorted.end(),
            [](const auto* a, const auto* b) { return a->definition.name < b->definition.name; });
  std::string out;
  for (const auto* f : sorted) {
    const FlagDef& d = f->definition;
    out += ".TP\n";
    if (d.shorthand != 0) out += "\\fB" + escape(std::string("-") + d.shorthand) + "\\fR, ";
    out += "\\fB" + escape("--" + d.name) + "\\fR";
    if (const std::string type = detail::flagValueType(d); !type.empty()) out += " \\fI" + type + "\\fR";
    out += "\n" + escape(detail::flagHelpLine(d)) + "\n";
  }
  return out;
}

std::vector<Command*> documented(Command& cmd) {
  std::vector<Command*> out;
  for (Command* c : cmd.sortedChildren())
    if (c->isAvailable()) out.push_back(c);
  return out;
}

// `source` is the program and its version: "vt 0.0.24".
std::string page(Command& cmd, const std::string& source) {
  cmd.ensureDefaultFlags();
  const std::string name = pageName(cmd);
  std::string out = fmt::format(".TH \"{}\" \"1\" \"\" \"{}\" \"User Commands\"\n", escape(upper(name)),
                                escape(source));
  // Command and flag names are not to be broken across lines.
  out += ".nh\n";
  out += ".SH NAME\n" + escape(name) + " \\- " + escape(cmd.shortHelp) + "\n";
  out += ".SH SYNOPSIS\n.nf\n";
  if (cmd.runnable()) out += "\\fB" + escape(detail::useLine(cmd)) + "\\fR\n";
  if (cmd.hasAvailableChildren()) out += "\\fB" + escape(cmd.commandPath() + " [command]") + "\\fR\n";
  out += ".fi\n";
  out += ".SH DESCRIPTION\n" + block(cmd.longHelp.empty() ? cmd.shortHelp : cmd.longHelp);
  if (!cmd.aliases.empty()) {
    std::string aliases = cmd.name();
    for (const auto& a : cmd.aliases) aliases += ", " + a;
    out += ".PP\nAliases: " + escape(aliases) + "\n";
  }
  const std::vector<Command*> children = documented(cmd);
  if (!children.empty()) {
    out += ".SH COMMANDS\n";
    for (const Command* c : children) out += ".TP\n\\fB" + escape(c->name()) + "\\fR\n" + escape(c->shortHelp) + "\n";
  }
  if (auto local = detail::localFlagsOf(cmd); !local.empty()) out += ".SH OPTIONS\n" + flagItems(local);
  if (auto inherited = cmd.inheritedFlags(); !inherited.empty())
    out += ".SH OPTIONS INHERITED FROM PARENT COMMANDS\n" + flagItems(inherited);
  if (!cmd.example.empty()) out += ".SH EXAMPLES\n" + verbatim(cmd.example);
  for (const HelpTopic& topic : cmd.helpTopics) {
    out += ".SH " + escape(upper(topic.name)) + "\n" + block(topic.intro);
    for (const auto& e : topic.entries) out += ".TP\n\\fB" + escape(e.name) + "\\fR\n" + escape(e.text) + "\n";
  }
  std::vector<std::string> related;
  if (cmd.parent() != nullptr) related.push_back(pageName(*cmd.parent()));
  for (const Command* c : children) related.push_back(pageName(*c));
  if (!related.empty()) {
    out += ".SH SEE ALSO\n";
    for (std::size_t i = 0; i < related.size(); ++i)
      out += "\\fB" + escape(related[i]) + "\\fR(1)" + (i + 1 < related.size() ? ",\n" : "\n");
  }
  return out;
}

void collect(Command& cmd, const std::string& source, std::vector<ManPage>& pages) {
  pages.push_back({pageName(cmd) + ".1", page(cmd, source)});
  for (Command* c : documented(cmd)) collect(*c, source, pages);
}

}  // namespace

std::vector<ManPage> manPages(Command& root) {
  std::vector<ManPage> pages;
  collect(root, root.version.empty() ? root.name() : root.name() + " " + root.version, pages);
  return pages;
}

}  // namespace vt::cli
