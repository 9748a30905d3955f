/*
 * Installs shell-completion callbacks on the command tree, each returning the candidate words for
 * the next positional argument or for a flag's value. App and project names come from the name
 * cache file in the user configuration directory, read again on every call, so completion needs no
 * network and no sign-in. Positional completers look at the arguments already typed to choose a
 * list, while flag completers return the same list whatever was typed. addNameCompletion looks
 * each command up by name, so it must run after the commands exist; one that is not found is
 * skipped.
 */
#include "commands/name_completion.h"

#include "commands/kind_words.h"
#include "core/utf8.h"
#include "appconfig/validate.h"
#include "os/os.h"
#include "resources/name_cache.h"

namespace vt::commands {

namespace {

// With no configuration directory known, the result is an empty cache, so completion offers
// nothing instead of failing.
resources::CachedNames cachedNames() {
  auto dir = os::userConfigDir();
  if (!dir) return {};
  return resources::readNameCache(resources::nameCacheFile(*dir));
}

using Names = std::vector<std::string>;

// The first positional argument only: each of these commands takes one name.
void withNameArgument(cli::Command* cmd, Names (*names)()) {
  // A command absent from the tree gets no completer, and nothing fails.
  if (cmd == nullptr) return;
  // The function pointer is captured by value, and the names are read only when the first argument
  // is being completed; every later position offers nothing.
  cmd->completeArgs = [names](cli::Command&, const Names& args) { return args.empty() ? names() : Names{}; };
}

void setFlagValues(cli::Command* cmd, std::string_view flag, Names (*values)()) {
  if (cmd == nullptr) return;
  // A flag the command does not have is left alone.
  if (auto* f = cmd->findFlag(flag)) f->definition.completeValues = values;
}

// The word is lowercased before kindOf, so "App" offers the same names as "app"; an unknown word
// offers nothing.
Names namesOfKind(std::string_view word) {
  switch (kindOf(core::toLower(word))) {
    case Kind::App: return cachedAppNames();
    case Kind::Project: return cachedProjectNames();
    case Kind::Integration:  // named by UUID, which is no word to offer
    case Kind::Unknown: break;
  }
  return {};
}

}  // namespace

Names cachedAppNames() { return cachedNames().apps; }
Names cachedProjectNames() { return cachedNames().projects; }

// A copy of the tier table, in its own order.
Names tierNames() { return Names(std::begin(appconfig::kTiers), std::end(appconfig::kTiers)); }

void addNameCompletion(cli::Command& root) {
  withNameArgument(root.findChild("open"), cachedAppNames);
  withNameArgument(root.findChild("logs"), cachedAppNames);
  if (auto* info = root.findChild("info")) {
    // The --project flag already parsed on this command line decides the list: "vt info --project
    // <TAB>" offers project names, and plain "vt info <TAB>" offers app names.
    info->completeArgs = [](cli::Command& cmd, const Names& args) {
      if (!args.empty()) return Names{};
      return cmd.getBool("project") ? cachedProjectNames() : cachedAppNames();
    };
  }
  if (auto* del = root.findChild("delete")) {
    del->completeArgs = [](cli::Command&, const Names& args) {
      // The first word is the kind and the second a name of that kind: "vt delete app <TAB>"
      // offers cached app names, and nothing is offered after two words.
      if (args.empty()) return Names{"app", "project", "integration"};
      return args.size() == 1 ? namesOfKind(args[0]) : Names{};
    };
  }
  if (auto* list = root.findChild("list")) {
    list->completeArgs = [](cli::Command&, const Names& args) {
      return args.empty() ? Names{"apps", "projects", "integrations"} : Names{};
    };
  }
  if (auto* deploy = root.findChild("deploy")) {
    setFlagValues(deploy, "tier", tierNames);
    setFlagValues(deploy, "name", cachedAppNames);
    setFlagValues(deploy, "project", cachedProjectNames);
  }
  if (auto* config = root.findChild("config")) {
    setFlagValues(config->findChild("pull"), "name", cachedAppNames);
    if (auto* set = config->findChild("set")) {
      // The key comes first. Only tier and public (in any case) have values to offer; domain, port
      // and env values are free text, so nothing is offered for them.
      set->completeArgs = [](cli::Command&, const Names& args) {
        if (args.empty()) return Names{"tier", "public", "domain", "port", "env"};
        if (args.size() == 1 && core::toLower(args[0]) == "tier") return tierNames();
        if (args.size() == 1 && core::toLower(args[0]) == "public") return Names{"on", "off"};
        return Names{};
      };
    }
  }
}

}  // namespace vt::commands
