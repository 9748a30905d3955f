/*
 * Exercises the command-line layer through its public entry points. A fixture tree from makeTree
 * is fed argument vectors through resolve, execute and completeWords, and the tests compare the
 * command found, the positionals, flag values, outcome and exact error text. Most cases build a
 * fresh tree, because resolve leaves parsed flag values and changed marks on the Command objects
 * it fills, and later reads go through those objects. Further groups check OptionBindings filling
 * a struct before an action runs, the help and man page layouts, the shell completion protocol,
 * and the Go-style integer and quoting helpers whose formats the error messages copy.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

#include "cli/command.h"
#include "cli/go_text.h"
#include "cli/options.h"
#include "core/duration.h"

namespace vt::cli {
namespace {

// A shorthand of 0 gives the flag no one-letter form, which help shows as blank columns ("
// --port int"). onSet and completeValues start empty so a test can attach them after the tree is
// built.
FlagDef flag(std::string name, char shorthand, FlagKind kind, std::string def, std::string help = "h") {
  return {.name = std::move(name),
          .shorthand = shorthand,
          .kind = kind,
          .defaultValue = std::move(def),
          .help = std::move(help),
          .onSet = {}, .completeValues = {}};
}

// A command holding this action counts as runnable, so resolve yields Outcome::Run for it, while a
// command without one (tunnel, the root) resolves to Help.
Action noop() {
  return [](Command&, const std::vector<std::string>&) -> core::Result<void> { return {}; };
}

// A small tree shaped like the real one: persistent flags on the root, a
// command with every flag kind, a command with children and no arguments, a
// group without an action.
std::unique_ptr<Command> makeTree() {
  auto root = std::make_unique<Command>("app", "The app");
  // Setting version is what lets --version and -v on the root resolve to Outcome::Version; the
  // Errors cases show deploy rejecting --version as unknown.
  root->version = "1.2.3";
  // Persistent flags are inherited by every subcommand, accepted before or after its name, and
  // listed under "Global Flags" in its help.
  root->addPersistentFlag(flag("debug", 0, FlagKind::Bool, "false", "Enable debug output"));
  root->addPersistentFlag(flag("file", 'f', FlagKind::String, "", "Input file"));

  // Only the first word of the use string names the command; "[PATH]" appears only in the usage
  // line, and ArgRule alone enforces the count.
  auto deploy = std::make_unique<Command>("deploy [PATH]", "Deploy it");
  // Either alias resolves to this command: "push a" yields path "app deploy", and help lists
  // "deploy, d, push".
  deploy->aliases = {"d", "push"};
  deploy->args = ArgRule::atMost(1);
  deploy->run = noop();
  deploy->example = "  app deploy ./x";
  deploy->addFlag(flag("wizard", 'w', FlagKind::Bool, "false", "Interactive"));
  deploy->addFlag(flag("name", 'n', FlagKind::String, "", "App name"));
  deploy->addFlag(flag("port", 0, FlagKind::Int, "0", "Port"));
  // A bool defaulting to true can only be cleared with the = form, because a separate word after a
  // bool flag is taken as a positional: "--public false" leaves true and adds "false" to args.
  deploy->addFlag(flag("public", 0, FlagKind::Bool, "true", "Public"));
  deploy->addFlag(flag("tier", 0, FlagKind::String, "t1", "Tier"));
  root->addCommand(std::move(deploy));

  auto logs = std::make_unique<Command>("logs [NAME]", "Logs");
  logs->run = noop();
  // Shorthand 'n' also names deploy's --name; the cases below resolve each to its own command's
  // flag.
  logs->addFlag(flag("tail", 'n', FlagKind::Int, "100", "Lines"));
  root->addCommand(std::move(logs));

  auto config = std::make_unique<Command>("config", "Config");
  // With no arguments allowed, an unmatched word after config is reported as an unknown command,
  // not as an extra argument.
  config->args = ArgRule::none();
  config->run = noop();
  auto set = std::make_unique<Command>("set <key> [VALUE]", "Set");
  set->args = ArgRule::atLeast(1);
  set->run = noop();
  config->addCommand(std::move(set));
  root->addCommand(std::move(config));

  // A group with children and no action: resolving it, even with extra words, gives Outcome::Help.
  auto tunnel = std::make_unique<Command>("tunnel", "Tunnels");
  auto start = std::make_unique<Command>("start NAME", "Start");
  start->args = ArgRule::exactly(1);
  start->run = noop();
  start->addFlag(flag("port", 'p', FlagKind::Int, "8080", "Port"));
  tunnel->addCommand(std::move(start));
  root->addCommand(std::move(tunnel));
  return root;
}

struct ParseCase {
  std::vector<std::string> argv;
  std::string path;                           // command found
  std::vector<std::string> args;              // positionals
  // Only flags listed here are checked; an empty map checks none.
  std::map<std::string, std::string> values;  // flag values expected
};

// Notable cases: "-wnx" sets bool w, then n takes the rest of the cluster as its value; "--file
// deploy deploy" consumes the first "deploy" as the flag value; after "--" every word is
// positional; a lone "-" is a positional.
TEST(CliParse, FlagFormsAndPositionals) {
  const std::vector<ParseCase> cases = {
      {{"deploy", "--name", "x"}, "app deploy", {}, {{"name", "x"}}},
      {{"deploy", "--name=x"}, "app deploy", {}, {{"name", "x"}}},
      {{"deploy", "--name="}, "app deploy", {}, {{"name", ""}}},
      {{"deploy", "-n", "x"}, "app deploy", {}, {{"name", "x"}}},
      {{"deploy", "-nx"}, "app deploy", {}, {{"name", "x"}}},
      {{"deploy", "-n=x"}, "app deploy", {}, {{"name", "x"}}},
      {{"deploy", "-wnx"}, "app deploy", {}, {{"wizard", "true"}, {"name", "x"}}},
      {{"deploy", "-w=false"}, "app deploy", {}, {{"wizard", "false"}}},
      {{"deploy", "--public=false"}, "app deploy", {}, {{"public", "false"}}},
      {{"deploy", "--public", "false"}, "app deploy", {"false"}, {{"public", "true"}}},
      {{"deploy"}, "app deploy", {}, {{"public", "true"}, {"tier", "t1"}, {"port", "0"}}},
      {{"deploy", "dir", "--debug"}, "app deploy", {"dir"}, {{"debug", "true"}}},
      {{"--debug", "deploy", "dir"}, "app deploy", {"dir"}, {{"debug", "true"}}},
      {{"-f", "in.txt", "deploy"}, "app deploy", {}, {{"file", "in.txt"}}},
      {{"--file", "deploy", "deploy"}, "app deploy", {}, {{"file", "deploy"}}},
      {{"logs", "--", "-x", "--tail"}, "app logs", {"-x", "--tail"}, {{"tail", "100"}}},
      {{"deploy", "-"}, "app deploy", {"-"}, {}},
      {{"deploy", "--port", "0x1F"}, "app deploy", {}, {{"port", "31"}}},
      {{"deploy", "--port=-5"}, "app deploy", {}, {{"port", "-5"}}},
      {{"push", "a"}, "app deploy", {"a"}, {}},
      {{"logs", "-n", "50"}, "app logs", {}, {{"tail", "50"}}},
      {{"config", "set", "port", "--", "-1"}, "app config set", {"port", "-1"}, {}},
      {{"tunnel", "start", "web", "-p", "3000"}, "app tunnel start", {"web"}, {{"port", "3000"}}},
  };
  for (const auto& c : cases) {
    auto root = makeTree();
    auto inv = resolve(*root, c.argv);
    std::string label = ::testing::PrintToString(c.argv);
    // gtest streams the message only when the assertion fails, so inv.error() is read only when
    // resolve returned no value.
    ASSERT_TRUE(inv.has_value()) << label << ": " << inv.error().text();
    EXPECT_EQ(inv->command->commandPath(), c.path) << label;
    EXPECT_EQ(inv->args, c.args) << label;
    EXPECT_EQ(inv->outcome, Invocation::Outcome::Run) << label;
    // getString returns the stored canonical text, not what was typed: "--port 0x1F" is parsed as
    // hex and read back as "31".
    for (const auto& [name, value] : c.values) EXPECT_EQ(inv->command->getString(name), value) << label << " " << name;
  }
}

// Messages follow Go's strconv wording exactly. "-wx" reports only the remaining cluster "-x"
// after w was consumed; "-1" is read as a shorthand, so a negative positional needs "--";
// 9223372036854775808 is one past INT64_MAX, hence out of range; a flag with a shorthand is named
// "-n, --tail". Suggestions cover a swapped pair of letters, a prefix and a case difference, while
// "zzzzzz" has none.
TEST(CliParse, Errors) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"deploy", "--bogus"}, "unknown flag: --bogus"},
      {{"deploy", "--bogus=1"}, "unknown flag: --bogus"},
      {{"deploy", "--version"}, "unknown flag: --version"},
      {{"deploy", "-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"deploy", "-wx"}, "unknown shorthand flag: 'x' in -x"},
      {{"config", "set", "port", "-1"}, "unknown shorthand flag: '1' in -1"},
      {{"deploy", "--name"}, "flag needs an argument: --name"},
      {{"deploy", "-n"}, "flag needs an argument: 'n' in -n"},
      {{"deploy", "-wn"}, "flag needs an argument: 'n' in -n"},
      {{"deploy", "---x"}, "bad flag syntax: ---x"},
      {{"deploy", "--port", "abc"},
       "invalid argument \"abc\" for \"--port\" flag: strconv.ParseInt: parsing \"abc\": invalid syntax"},
      {{"logs", "--tail", "9223372036854775808"},
       "invalid argument \"9223372036854775808\" for \"-n, --tail\" flag: strconv.ParseInt: parsing "
       "\"9223372036854775808\": value out of range"},
      {{"deploy", "--public=maybe"},
       "invalid argument \"maybe\" for \"--public\" flag: strconv.ParseBool: parsing \"maybe\": invalid syntax"},
      {{"deploy", "a", "b"}, "accepts at most 1 arg(s), received 2"},
      {{"tunnel", "start"}, "accepts 1 arg(s), received 0"},
      {{"config", "set"}, "requires at least 1 arg(s), only received 0"},
      {{"config", "x"}, "unknown command \"x\" for \"app config\""},
      {{"deplyo"}, "unknown command \"deplyo\" for \"app\"\n\nDid you mean this?\n\tdeploy\n"},
      {{"con"}, "unknown command \"con\" for \"app\"\n\nDid you mean this?\n\tconfig\n"},
      {{"LOG"}, "unknown command \"LOG\" for \"app\"\n\nDid you mean this?\n\tlogs\n"},
      {{"--debug", "zzzzzz"}, "unknown command \"zzzzzz\" for \"app\""},
  };
  for (const auto& [argv, want] : cases) {
    auto root = makeTree();
    auto inv = resolve(*root, argv);
    ASSERT_FALSE(inv.has_value()) << ::testing::PrintToString(argv);
    EXPECT_EQ(inv.error().text(), want) << ::testing::PrintToString(argv);
  }
}

// Help outcomes take priority over argument checking: deploy accepts at most one argument, yet "a
// b --help" still yields Help rather than an error.
TEST(CliParse, HelpAndVersionOutcomes) {
  using O = Invocation::Outcome;
  const std::vector<std::pair<std::vector<std::string>, O>> cases = {
      {{}, O::Help},  // root has no action
      {{"--version"}, O::Version},
      {{"-v"}, O::Version},
      {{"tunnel"}, O::Help},  // group without an action
      {{"tunnel", "extra"}, O::Help},
      {{"deploy", "-h"}, O::Help},
      {{"deploy", "a", "b", "--help"}, O::Help},  // help wins over the argument rule
  };
  for (const auto& [argv, want] : cases) {
    auto root = makeTree();
    auto inv = resolve(*root, argv);
    ASSERT_TRUE(inv.has_value()) << ::testing::PrintToString(argv) << inv.error().text();
    EXPECT_EQ(inv->outcome, want) << ::testing::PrintToString(argv);
  }
}

// The onSet callback is installed through findChild and findFlag after the tree is built, and must
// be in place before resolve for it to be called.
TEST(CliParse, ChangedAndBoundFlags) {
  auto root = makeTree();
  std::vector<std::string> seen;
  root->findChild("deploy")->findFlag("port")->definition.onSet = [&](const std::string& v) { seen.push_back(v); };
  auto inv = resolve(*root, {"deploy", "--port", "0"});
  ASSERT_TRUE(inv.has_value());
  // changed reports whether the flag appeared on the command line, so giving the default value 0
  // still marks it, while untouched tier stays unmarked.
  EXPECT_TRUE(inv->command->changed("port"));  // set to its default still counts
  EXPECT_FALSE(inv->command->changed("tier"));
  EXPECT_EQ(inv->command->getInt("port"), 0);
  // onSet runs once, with the flag's text as given.
  EXPECT_EQ(seen, std::vector<std::string>{"0"});
}

// The timeout flag is added after the tree is built, and one tree serves all cases; the first
// case, which reads the default, runs before any other case sets the flag.
TEST(CliParse, DurationFlags) {
  auto root = makeTree();
  Command& logs = *root->findChild("logs");
  logs.addFlag(flag("timeout", 0, FlagKind::Duration, "15m0s", "How long"));
  struct Case {
    std::vector<std::string> argv;
    std::string stored;  // canonical form; empty: an error
    std::string error;
  };
  // Stored values are Go's canonical duration text: "90s" becomes "1m30s" and "1h30m" becomes
  // "1h30m0s"; a bare number such as "10" is rejected for lacking a unit.
  const Case cases[] = {
      {{"logs"}, "15m0s", ""},
      {{"logs", "--timeout", "90s"}, "1m30s", ""},
      {{"logs", "--timeout=1h30m"}, "1h30m0s", ""},
      {{"logs", "--timeout", "10"}, "", "invalid argument \"10\" for \"--timeout\" flag: time: missing unit in duration \"10\""},
      {{"logs", "--timeout", "x"}, "", "invalid argument \"x\" for \"--timeout\" flag: time: invalid duration \"x\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv.back());
    auto inv = resolve(*root, c.argv);
    if (!c.error.empty()) {
      ASSERT_FALSE(inv.has_value());
      EXPECT_EQ(inv.error().text(), c.error);
      continue;
    }
    ASSERT_TRUE(inv.has_value()) << inv.error().text();
    EXPECT_EQ(inv->command->getString("timeout"), c.stored);
    // Formatting the parsed duration must give back the stored string, so text and value agree.
    EXPECT_EQ(core::formatGoDuration(inv->command->getDuration("timeout")), c.stored);
  }
  // Duration flags show the type name "duration" and an unquoted default, unlike string defaults,
  // which help quotes.
  EXPECT_NE(helpText(logs).find("      --timeout duration   How long (default 15m0s)\n"), std::string::npos);
}

// ---- options structs ----------------------------------------------------------

struct DeployParts {
  std::string tier;
  // Filled through bindGiven: true only when --public was on the command line, whatever its value.
  bool publicGiven = false;
};
struct DeployOpts {
  DeployParts parts;
  bool wizard = false;
  std::string name;
  // Starts at -1 so the tests can see that the flag's default 0 is copied in, not the struct's own
  // value.
  std::int64_t port = -1;
  // Set by bindGiven from the flag's changed mark, so "--port 0" gives port 0 with portGiven true.
  bool portGiven = false;
  bool debug = false;
  std::string file;
};

// Each bind checks the flag's name and kind at once, and bind returns the builder so calls chain.
// The two-pointer forms reach a field inside the nested DeployParts, and inherited root flags bind
// like the command's own.
OptionBindings<DeployOpts> deployBindings(Command& deploy) {
  OptionBindings<DeployOpts> b(deploy);
  b.bind("wizard", &DeployOpts::wizard)
      .bind("name", &DeployOpts::name)
      .bind("port", &DeployOpts::port)
      .bindGiven("port", &DeployOpts::portGiven)
      .bind("debug", &DeployOpts::debug)  // the root's, inherited
      .bind("file", &DeployOpts::file)
      .bind("tier", &DeployOpts::parts, &DeployParts::tier)
      .bindGiven("public", &DeployOpts::parts, &DeployParts::publicGiven);
  return b;
}

// A binding is checked when the tree is built: a name the command lacks, or
// a field of another kind, stops the build, before any command line is read.
TEST(CliOptions, ABindingToAFlagTheCommandLacksFailsAtBuild) {
  struct Case {
    const char* name;
    std::function<void(Command&)> bind;
    std::string error;  // empty: the binding holds
  };
  const Case cases[] = {
      {"misspelt", [](Command& c) { OptionBindings<DeployOpts>(c).bind("nmae", &DeployOpts::name); },
       "app deploy: no flag --nmae to bind"},
      {"another command's flag", [](Command& c) { OptionBindings<DeployOpts>(c).bind("tail", &DeployOpts::port); },
       "app deploy: no flag --tail to bind"},
      {"given, misspelt", [](Command& c) { OptionBindings<DeployOpts>(c).bindGiven("prot", &DeployOpts::portGiven); },
       "app deploy: no flag --prot to bind"},
      {"string flag, bool field", [](Command& c) { OptionBindings<DeployOpts>(c).bind("name", &DeployOpts::wizard); },
       "app deploy: flag --name is a string flag, bound to a bool field"},
      {"int flag, string field", [](Command& c) { OptionBindings<DeployOpts>(c).bind("port", &DeployOpts::name); },
       "app deploy: flag --port is a int flag, bound to a string field"},
      {"member struct, misspelt",
       [](Command& c) { OptionBindings<DeployOpts>(c).bind("teir", &DeployOpts::parts, &DeployParts::tier); },
       "app deploy: no flag --teir to bind"},
      {"member struct, wrong kind",
       [](Command& c) { OptionBindings<DeployOpts>(c).bind("public", &DeployOpts::parts, &DeployParts::tier); },
       "app deploy: flag --public is a bool flag, bound to a string field"},
      {"own and inherited flags", [](Command& c) { (void)deployBindings(c); }, ""},
  };
  // A failing bind throws BindingError from the bind call itself, with the command path as prefix,
  // so a bad binding surfaces while the tree is built and no command line is needed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto root = makeTree();
    Command& deploy = *root->findChild("deploy");
    // An empty error marks a binding that must be accepted without throwing.
    if (c.error.empty()) {
      EXPECT_NO_THROW(c.bind(deploy));
      continue;
    }
    try {
      c.bind(deploy);
      // Reached only if bind returned normally, which for these cases is a failure.
      ADD_FAILURE() << "the binding was accepted";
    } catch (const BindingError& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
}

// runWith sets the command's action so that execute resolves the line, fills a DeployOpts from the
// bindings and passes it to the lambda.
TEST(CliOptions, TheParsedCommandLineFillsTheStruct) {
  struct Case {
    std::vector<std::string> argv;
    bool wizard;
    std::string name;
    std::int64_t port;
    bool portGiven;
    bool debug;
    std::string file;
    std::string tier;
    bool publicGiven;
  };
  // The third case uses alias "d", leaves "./dir" as a positional, and sets publicGiven with
  // "--public=true" even though true is the default.
  const Case cases[] = {
      // The flags' defaults, not the struct's.
      {{"deploy"}, false, "", 0, false, false, "", "t1", false},
      {{"deploy", "-w", "--name=web", "--port", "0", "--debug", "-f", "x.txt"},
       true,
       "web",
       0,
       true,
       true,
       "x.txt",
       "t1",
       false},
      {{"d", "--port=8080", "./dir", "--tier", "t3", "--public=true"}, false, "", 8080, true, false, "", "t3", true},
  };
  for (const auto& c : cases) {
    // Argument counts 1, 8 and 6 differ, so the trace names each case.
    SCOPED_TRACE(c.argv.size());
    auto root = makeTree();
    Command& deploy = *root->findChild("deploy");
    // Stays empty if the action never runs; the ASSERT after execute catches that.
    std::optional<DeployOpts> got;
    runWith<DeployOpts>(deploy, deployBindings(deploy), [&](const DeployOpts& o, const std::vector<std::string>&) {
      got = o;
      return core::Result<void>{};
    });
    ASSERT_TRUE(execute(*root, c.argv).has_value());
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->wizard, c.wizard);
    EXPECT_EQ(got->name, c.name);
    EXPECT_EQ(got->port, c.port);
    EXPECT_EQ(got->portGiven, c.portGiven);
    EXPECT_EQ(got->debug, c.debug);
    EXPECT_EQ(got->file, c.file);
    EXPECT_EQ(got->parts.tier, c.tier);
    EXPECT_EQ(got->parts.publicGiven, c.publicGiven);
  }
}

// Of five executions only the plain "deploy" runs the hook and the action. Help via flag or help
// command, --version, and an argument-count failure all stop before the hook. The hook receives
// the resolved subcommand, not the root it was set on. Stdout is captured because help and version
// print there.
TEST(CliExecute, HookRunsBeforeActionOnlyForRealCommands) {
  auto root = makeTree();
  std::vector<std::string> events;
  root->persistentPreRun = [&](Command& c) -> core::Result<void> {
    events.push_back("hook:" + c.name());
    return {};
  };
  root->findChild("deploy")->run = [&](Command&, const std::vector<std::string>&) -> core::Result<void> {
    events.push_back("run");
    return {};
  };
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(execute(*root, {"deploy"}).has_value());
  ASSERT_TRUE(execute(*root, {"deploy", "--help"}).has_value());
  ASSERT_TRUE(execute(*root, {"help", "deploy"}).has_value());
  ASSERT_TRUE(execute(*root, {"--version"}).has_value());
  EXPECT_FALSE(execute(*root, {"deploy", "a", "b"}).has_value());
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(events, (std::vector<std::string>{"hook:deploy", "run"}));
  EXPECT_NE(out.find("1.2.3\n"), std::string::npos);
}

// A failing persistentPreRun returns its error unchanged from execute and the action never runs.
TEST(CliExecute, HookErrorStopsTheAction) {
  auto root = makeTree();
  bool ran = false;
  root->persistentPreRun = [](Command&) -> core::Result<void> { return core::fail("no auth"); };
  root->findChild("deploy")->run = [&](Command&, const std::vector<std::string>&) -> core::Result<void> {
    ran = true;
    return {};
  };
  auto r = execute(*root, {"deploy"});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "no auth");
  EXPECT_FALSE(ran);
}

// flagErrorFunc rewrites flag parse errors only: it gets the command being parsed (deploy here),
// while the argument-count error comes back unchanged.
TEST(CliExecute, FlagErrorFunctionSeesOnlyFlagErrors) {
  auto root = makeTree();
  root->flagErrorFunc = [](Command& c, const core::Error& e) { return core::Error(c.name() + ": " + e.text()); };
  EXPECT_EQ(resolve(*root, {"deploy", "-x"}).error().text(), "deploy: unknown shorthand flag: 'x' in -x");
  EXPECT_EQ(resolve(*root, {"deploy", "a", "b"}).error().text(), "accepts at most 1 arg(s), received 2");
}

// Flags are sorted by long name with -h, --help added; descriptions align to the widest entry,
// "-n, --name string". Bool flags show no type name, and defaults of false, 0 or an empty string
// are left out.
TEST(CliHelp, CommandLayout) {
  auto root = makeTree();
  Command& deploy = *root->findChild("deploy");
  EXPECT_EQ(helpText(deploy),
            "Deploy it\n"
            "\n"
            "Usage:\n"
            "  app deploy [PATH] [flags]\n"
            "\n"
            "Aliases:\n"
            "  deploy, d, push\n"
            "\n"
            "Examples:\n"
            "  app deploy ./x\n"
            "\n"
            "Flags:\n"
            "  -h, --help          help for deploy\n"
            "  -n, --name string   App name\n"
            "      --port int      Port\n"
            "      --public        Public (default true)\n"
            "      --tier string   Tier (default \"t1\")\n"
            "  -w, --wizard        Interactive\n"
            "\n"
            "Global Flags:\n"
            "      --debug         Enable debug output\n"
            "  -f, --file string   Input file\n");
}

// installDefaultCommands adds the completion and help commands; the listing is alphabetical and
// omits __complete.
TEST(CliHelp, RootListsCommandsWithDefaultsAndHidesInternals) {
  auto root = makeTree();
  installDefaultCommands(*root);
  std::string help = helpText(*root);
  EXPECT_EQ(help.substr(0, help.find("Flags:")),
            "The app\n"
            "\n"
            "Usage:\n"
            "  app [command]\n"
            "\n"
            "Available Commands:\n"
            "  completion  Generate the autocompletion script for the specified shell\n"
            "  config      Config\n"
            "  deploy      Deploy it\n"
            "  help        Help about any command\n"
            "  logs        Logs\n"
            "  tunnel      Tunnels\n"
            "\n");
  EXPECT_NE(help.find("  -v, --version       version for app\n"), std::string::npos);
  EXPECT_TRUE(help.ends_with("\n\nUse \"app [command] --help\" for more information about a command.\n"));
  // help is listed but never suggested; __complete neither.
  EXPECT_EQ(suggestionsFor(*root, "hel"), std::vector<std::string>{});
  EXPECT_EQ(suggestionsFor(*root, "__complet"), std::vector<std::string>{});
}

// completeWords prints one candidate per line, with a tab before its description, then a line
// starting with ':'. Per the comments below, ":0" is given where a path or file names may follow,
// and ":4" is given otherwise.
TEST(CliComplete, CommandsFlagsAndValues) {
  auto root = makeTree();
  installDefaultCommands(*root);
  EXPECT_EQ(completeWords(*root, {"dep"}), "deploy\tDeploy it\n:4\n");
  EXPECT_EQ(completeWords(*root, {"tunnel", ""}), "start\tStart\n:4\n");
  EXPECT_EQ(completeWords(*root, {"deploy", "--na"}), "--name\tApp name\n:4\n");
  EXPECT_EQ(completeWords(*root, {"deploy", "--de"}), "--debug\tEnable debug output\n:4\n");
  EXPECT_EQ(completeWords(*root, {"deploy", ""}), ":0\n");            // a path may follow
  EXPECT_EQ(completeWords(*root, {"deploy", "--name", ""}), ":0\n");  // a flag's value
  EXPECT_EQ(completeWords(*root, {"config", "x", ""}), ":4\n");
}

// completeValues candidates are filtered by the typed prefix. completeArgs receives the command
// with the line's flags already parsed, plus the positionals before the word being completed. Its
// words are deduplicated and only those passing isShellSafeWord are printed, so "web, api, web,
// $(id), -x, a b, w;x, ok.name_2" yields web, api and ok.name_2.
TEST(CliComplete, ValuesAndArgumentsFromTheCommand) {
  auto root = makeTree();
  installDefaultCommands(*root);
  Command& deploy = *root->findChild("deploy");
  deploy.findFlag("tier")->definition.completeValues = [] { return std::vector<std::string>{"t1", "t2", "t3"}; };
  Command& logs = *root->findChild("logs");
  std::vector<std::vector<std::string>> seenArgs;
  logs.completeArgs = [&](Command& cmd, const std::vector<std::string>& args) {
    seenArgs.push_back(args);
    if (cmd.getInt("tail") == 5) return std::vector<std::string>{"five"};
    return std::vector<std::string>{"web", "api", "web", "$(id)", "-x", "a b", "w;x", "ok.name_2"};
  };
  struct Case {
    std::vector<std::string> words;
    std::string want;
  };
  const Case cases[] = {
      {{"deploy", "--tier", ""}, "t1\nt2\nt3\n:4\n"},
      {{"deploy", "--tier", "t3"}, "t3\n:4\n"},
      {{"deploy", "--name", ""}, ":0\n"},  // no values: file names as before
      {{"logs", ""}, "web\napi\nok.name_2\n:4\n"},
      {{"logs", "w"}, "web\n:4\n"},
      {{"logs", "--tail", "5", ""}, "five\n:4\n"},
      {{"logs", "--tail=5", "web", ""}, "five\n:4\n"},
      {{"logs", "--bogus=1", ""}, ":4\n"},  // the line does not parse: nothing offered
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words.size() > 1 ? c.words[1] : c.words[0]);
    EXPECT_EQ(completeWords(*root, c.words), c.want);
  }
  // Only a lower bound is checked, since the number of completeArgs calls across the cases is not
  // asserted. The first call came from "logs" with nothing before the cursor, and the last
  // received the earlier positional "web".
  ASSERT_GE(seenArgs.size(), 3u);
  EXPECT_EQ(seenArgs[0], std::vector<std::string>{});
  EXPECT_EQ(seenArgs.back(), std::vector<std::string>{"web"});
}

// Accepted words use letters, digits, '-', '.' and '_'. Rejected are the empty word, words
// starting with '-', whitespace, quotes, shell punctuation and globbing characters, '=' and bytes
// of 0x80 and above.
TEST(CliComplete, ShellSafeWords) {
  for (const char* w : {"web", "my-app", "App.2", "t1", "under_score"}) EXPECT_TRUE(isShellSafeWord(w)) << w;
  for (const char* w : {"", "-rf", "--x", "a b", "$(x)", "`x`", "a;b", "a|b", "a&b", "q'q", "q\"q", "a\nb",
                        "a\tb", "*", "?", "[a]", "~", "$HOME", "a>b", "\xc3\xbc", "a=b", "{a,b}", "!x", "#x"}) {
    EXPECT_FALSE(isShellSafeWord(w)) << w;
  }
}

// Each script must call back into the program's __complete command and must leave no "PROG"
// placeholder, with the program name put in its place, as the bash line shows.
TEST(CliComplete, ScriptsCallTheProgram) {
  for (Shell s : {Shell::Bash, Shell::Zsh, Shell::Fish, Shell::PowerShell}) {
    std::string script = completionScript(s, "app");
    EXPECT_NE(script.find("__complete"), std::string::npos);
    EXPECT_EQ(script.find("PROG"), std::string::npos);
  }
  EXPECT_NE(completionScript(Shell::Bash, "app").find("complete -F __app_complete app\n"), std::string::npos);
}

// One page per command that is not hidden, including the installed completion commands; help and
// __complete get no page. File names join the command path with '-' and end in ".1", the root
// first and the rest in alphabetical, depth-first order.
TEST(CliMan, OnePagePerDocumentedCommand) {
  auto root = makeTree();
  auto hidden = std::make_unique<Command>("secret", "Hidden");
  hidden->hidden = true;
  hidden->run = noop();
  root->addCommand(std::move(hidden));
  installDefaultCommands(*root);
  std::vector<std::string> names;
  for (const auto& page : manPages(*root)) names.push_back(page.fileName);
  EXPECT_EQ(names, (std::vector<std::string>{"app.1", "app-completion.1", "app-completion-bash.1",
                                             "app-completion-fish.1", "app-completion-powershell.1",
                                             "app-completion-zsh.1", "app-config.1", "app-config-set.1", "app-deploy.1",
                                             "app-logs.1", "app-tunnel.1", "app-tunnel-start.1"}));
}

// Help texts are written for people: whatever they hold must reach the
// reader as text, never as a roff request or escape.
TEST(CliMan, HelpTextCannotDriveRoff) {
  struct Case {
    std::string longHelp;
    std::string written;    // must be in the page
    std::string forbidden;  // must not start a line of the page
  };
  const Case cases[] = {
      {".so /etc/passwd", "\\&.so /etc/passwd\n", ".so"},
      {"'sy rm -rf /", "\\&'sy rm \\-rf /\n", "'sy"},
      {"first\n.pso cat /etc/shadow", "\\&.pso cat /etc/shadow\n", ".pso"},
      {"\\fB bold \\(em", "\\efB bold \\e(em\n", "\\fB bold"},
      {"Deploy \u2014 fast \U0001F4A1", "Deploy \\[u2014] fast \\[u1F4A1]\n", ""},
      // A line that starts with a space is text to roff: kept as it is.
      {"  .indented example", "\n  .indented example\n", ".indented"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.longHelp);
    auto root = std::make_unique<Command>("app", "The app");
    auto cmd = std::make_unique<Command>("x", "X");
    cmd->longHelp = c.longHelp;
    cmd->run = noop();
    root->addCommand(std::move(cmd));
    // Page 0 is the root's, so at(1) is the page for x.
    const std::string text = manPages(*root).at(1).text;
    EXPECT_NE(text.find(c.written), std::string::npos) << text;
    if (!c.forbidden.empty()) {
      // Searching for a newline plus the text checks only line starts, where roff would read a
      // request.
      EXPECT_EQ(text.find("\n" + c.forbidden), std::string::npos) << text;
    }
    // Every byte of the page must be below 0x80, so any non-ASCII text is written as an escape.
    for (unsigned char ch : text) EXPECT_LT(ch, 0x80);
  }
}

// Topic entries are padded to the longest name plus three spaces: LONG_B has 6 letters, so "A" is
// followed by 8 spaces. Only the root's help gains the "Use \"app help environment\"" line, and
// the root man page gains a section titled with the topic name in capitals.
TEST(CliHelp, TopicsHaveAPageAndOnePointerLine) {
  auto root = makeTree();
  root->helpTopics.push_back({.name = "environment",
                              .summary = "the variables",
                              .intro = "Read:",
                              .entries = {{"A", "one"}, {"LONG_B", "two"}}});
  installDefaultCommands(*root);
  EXPECT_EQ(helpTopicText(root->helpTopics[0]), "Read:\n\n  A        one\n  LONG_B   two\n");
  EXPECT_TRUE(
      helpText(*root).ends_with("\n\nUse \"app [command] --help\" for more information about a command.\n"
                                "Use \"app help environment\" for the variables.\n"));
  // Only the root points to it.
  EXPECT_TRUE(helpText(*root->findChild("tunnel")).ends_with("for more information about a command.\n"));
  const std::string rootPage = manPages(*root).at(0).text;
  EXPECT_NE(rootPage.find(".SH ENVIRONMENT\nRead:\n.TP\n\\fBA\\fR\none\n.TP\n\\fBLONG_B\\fR\ntwo\n"), std::string::npos)
      << rootPage;
}

// Go integer syntax: a sign, then 0x, 0o or 0b prefixes or a leading 0 for octal (so "08" fails).
// '_' is allowed only between digits or after a prefix, never doubled or at either end. No spaces
// or fractions are allowed, and the full int64 range is accepted.
TEST(GoText, IntegerSyntax) {
  const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
      {"42", 42},
      {"+5", 5},
      {"-7", -7},
      {"0", 0},
      {"0x1F", 31},
      {"0X1f", 31},
      {"0o17", 15},
      {"017", 15},
      {"0b101", 5},
      {"1_000", 1000},
      {"0x_1F", 31},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775807", INT64_MAX},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"0x", std::nullopt},
      {"08", std::nullopt},
      {"_1", std::nullopt},
      {"1__0", std::nullopt},
      {"1_", std::nullopt},
      {" 1", std::nullopt},
      {"1.5", std::nullopt},
      {"9223372036854775808", std::nullopt},
  };
  for (const auto& [text, want] : cases) {
    auto got = parseGoInt(text);
    if (want) {
      ASSERT_TRUE(got.has_value()) << text;
      EXPECT_EQ(*got, *want) << text;
    } else {
      EXPECT_FALSE(got.has_value()) << text;
    }
  }
}

TEST(GoText, Quoting) {
  // Quote, backslash and newline get backslash escapes, and a control byte becomes \x01; valid
  // UTF-8 such as "héllo" is kept as it is, while an invalid byte is written as \xff.
  EXPECT_EQ(goQuote("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\x01\"");
  EXPECT_EQ(goQuote("héllo"), "\"héllo\"");
  EXPECT_EQ(goQuote("\xff"), "\"\\xff\"");
  // The list uses backquotes unless the string itself holds a backquote, which falls back to
  // double quotes.
  EXPECT_EQ(goQuoteList({"foo", "a`b"}), "[`foo` \"a`b\"]");
}

}  // namespace
}  // namespace vt::cli
