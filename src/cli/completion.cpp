// The parser's own commands (help, completion and the hidden __complete the
// completion scripts call) and the shell scripts. Every script asks the
// program itself for candidates, so completion always matches the tree.
#include <algorithm>

#include "cli/command.h"
#include "cli/find.h"
#include "cli/go_text.h"
#include "console/console.h"

namespace vt::cli {

namespace {

// Directive numbers printed after ":" on the last output line of __complete. The scripts test bit
// 4 to withhold file names, while 0 lets the shell fall back to its own file-name completion.
constexpr int kNoFileCompletion = 4;
constexpr int kDefaultCompletion = 0;

// Sets builtin to true. completeWords and usageText read this flag to keep the help command listed
// among the candidates even when it is not available.
std::unique_ptr<Command> builtinCommand(std::string use, std::string shortHelp, std::string longHelp, ArgRule args) {
  auto c = std::make_unique<Command>(std::move(use), std::move(shortHelp));
  c->longHelp = std::move(longHelp);
  c->args = args;
  c->builtin = true;
  return c;
}

std::unique_ptr<Command> helpCommand(Command& root) {
  auto help = builtinCommand("help [command]", "Help about any command",
                             "Help provides help for any command in the application.\nSimply type " + root.name() +
                                 " help [path to command] for full details.",
                             ArgRule::any());
  // Captures root by reference, so root must outlive this command. A single word equal to one of
  // root's help topics prints that topic; any other words are read as a command path.
  help->run = [&root](Command&, const std::vector<std::string>& args) -> core::Result<void> {
    if (args.size() == 1) {
      for (const HelpTopic& topic : root.helpTopics) {
        if (topic.name != args[0]) continue;
        console::writeOut(helpTopicText(topic));
        return {};
      }
    }
    // findCommand strips the words that name commands. When the words left over fail
    // checkRootWords, for example "help nosuch", the message reads Unknown help topic [`nosuch`],
    // the root usage follows, and the run still succeeds.
    detail::Found found = detail::findCommand(root, args);
    if (!detail::checkRootWords(*found.command, found.args)) {
      console::writeErr("Unknown help topic " + goQuoteList(args) + "\n");
      console::writeErr(usageText(root));
      return {};
    }
    console::writeOut(helpText(*found.command));
    return {};
  };
  return help;
}

struct ShellInfo {
  Shell shell;
  const char* name;
  const char* loadHint;  // how to load it, with "%p" for the program name
};

// One entry per shell, and each entry becomes a subcommand of "completion". In loadHint, every
// "%p" is replaced by the program name when the long help is built.
constexpr ShellInfo kShells[] = {
    {Shell::Bash, "bash",
     "To load completions in your current shell session:\n\n\tsource <(%p completion bash)\n\n"
     "To load completions for every new session, write the script where\nbash-completion finds it:\n\n"
     "\t%p completion bash > ~/.local/share/bash-completion/completions/%p\n"},
    {Shell::Zsh, "zsh",
     "To load completions in your current shell session (after compinit):\n\n\tsource <(%p completion zsh)\n\n"
     "To load completions for every new session, write the script into a\ndirectory of your $fpath:\n\n"
     "\t%p completion zsh > \"${fpath[1]}/_%p\"\n"},
    {Shell::Fish, "fish",
     "To load completions in your current shell session:\n\n\t%p completion fish | source\n\n"
     "To load completions for every new session:\n\n"
     "\t%p completion fish > ~/.config/fish/completions/%p.fish\n"},
    {Shell::PowerShell, "powershell",
     "To load completions in your current shell session:\n\n"
     "\t%p completion powershell | Out-String | Invoke-Expression\n\n"
     "To load completions for every new session, add the output of the above\ncommand to your PowerShell profile.\n"},
};

std::unique_ptr<Command> completionCommand(Command& root) {
  // The root name is copied here and then copied again into each sub's run lambda, so the scripts
  // use the name the root had when this was called.
  const std::string program = root.name();
  auto completion = builtinCommand(
      "completion", "Generate the autocompletion script for the specified shell",
      "Generate the autocompletion script for " + program +
          " for the specified shell.\nSee each sub-command's help for details on how to use the generated script.\n",
      ArgRule::none());
  for (const ShellInfo& info : kShells) {
    auto sub = builtinCommand(info.name, std::string("Generate the autocompletion script for ") + info.name,
                              std::string("Generate the autocompletion script for the ") + info.name + " shell.\n\n" +
                                  replaceAll(info.loadHint, "%p", program),
                              ArgRule::none());
    Shell shell = info.shell;
    sub->run = [shell, program](Command&, const std::vector<std::string>&) -> core::Result<void> {
      console::writeOut(completionScript(shell, program));
      return {};
    };
    completion->addCommand(std::move(sub));
  }
  return completion;
}

// disableFlagParsing hands the partial words, including ones such as "--ver", to completeWords as
// plain words instead of parsing them as flags of __complete.
std::unique_ptr<Command> completeCommand(Command& root) {
  auto complete = builtinCommand("__complete [words]", "Print the completions for a partial command line", "",
                                 ArgRule::any());
  complete->hidden = true;
  complete->disableFlagParsing = true;
  complete->run = [&root](Command&, const std::vector<std::string>& words) -> core::Result<void> {
    console::writeOut(completeWords(root, words));
    return {};
  };
  return complete;
}

// ensureDefaultFlags runs first so that --help is among the candidates. Only long forms are
// offered, sorted by name, one "--name<TAB>help" line each. A partial of "-" matches every flag,
// and "--v" matches "--verbose".
std::string flagCandidates(Command& cmd, std::string_view partial) {
  cmd.ensureDefaultFlags();
  auto flags = cmd.flagSet();
  std::sort(flags.begin(), flags.end(),
            [](const auto* a, const auto* b) { return a->definition.name < b->definition.name; });
  std::string out;
  for (const auto* f : flags) {
    std::string word = "--" + f->definition.name;
    if (word.starts_with(partial)) out += word + "\t" + f->definition.help + "\n";
  }
  return out;
}

}  // namespace

// A root without children gets none of these commands. A child that already carries one of these
// names is kept and not replaced.
void installDefaultCommands(Command& root) {
  if (root.children().empty()) return;
  if (root.findChild("help") == nullptr) root.addCommand(helpCommand(root));
  if (root.findChild("completion") == nullptr) root.addCommand(completionCommand(root));
  if (root.findChild("__complete") == nullptr) root.addCommand(completeCommand(root));
}

// The last word is the one under the cursor, possibly empty, and the rest are finished words. For
// example, ["config","se"] resolves "config" from before=["config"] and offers its children whose
// names start with "se".
std::string completeWords(Command& root, const std::vector<std::string>& words) {
  std::string partial = words.empty() ? std::string() : words.back();
  // When words is empty, before is empty too and partial is "", so end()-1 is never taken on an
  // empty vector.
  std::vector<std::string> before(words.begin(), words.empty() ? words.begin() : words.end() - 1);
  detail::Found found = detail::findCommand(root, before);
  Command& cmd = *found.command;
  // After a "--" word, dashed words are positionals, so neither flag candidates nor the flag-value
  // check below apply.
  bool flagsEnded = std::find(before.begin(), before.end(), "--") != before.end();

  if (!flagsEnded && partial.starts_with("-"))
    return flagCandidates(cmd, partial) + ":" + std::to_string(kNoFileCompletion) + "\n";
  cmd.ensureDefaultFlags();
  // When the previous word is a flag that takes a value, such as "--output", the value is
  // free-form. Nothing is offered and directive 0 lets the shell complete file names.
  if (!flagsEnded && !before.empty() && detail::takesNextWord(cmd.flagSet(), before.back()))
    return ":" + std::to_string(kDefaultCompletion) + "\n";

  std::string out;
  // Once a leftover word that is not a flag has been given, subcommands are no longer offered at
  // this level.
  bool positionalsGiven = std::any_of(found.args.begin(), found.args.end(),
                                      [](const std::string& w) { return !w.empty() && w[0] != '-'; });
  if (!positionalsGiven) {
    for (const Command* c : cmd.sortedChildren())
      if ((c->isAvailable() || (c->builtin && c->name() == "help")) && c->name().starts_with(partial))
        out += c->name() + "\t" + c->shortHelp + "\n";
  }
  // File names are allowed only when no subcommand matched, the command can run, and its ArgRule
  // accepts arguments.
  bool takesFiles = out.empty() && cmd.runnable() && cmd.args.kind != ArgRule::Kind::None;
  return out + ":" + std::to_string(takesFiles ? kDefaultCompletion : kNoFileCompletion) + "\n";
}

}  // namespace vt::cli
