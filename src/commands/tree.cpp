/*
 * Builds the whole vt command tree, giving each command its help texts, aliases, argument rule and
 * flags, and the handler it runs. Flags are declared on a command; an OptionBindings object then
 * maps flag names to members of that command's options struct, and runs joins parsing and the
 * handler call through cli::runWith. Every handler gets the same CommandContext by reference, and
 * the closures keep that reference, so the context must outlive the returned tree. Name completion
 * is added last, once every command exists, because it finds commands by name.
 */
#include "commands/tree.h"

#include "cli/options.h"
#include "commands/handlers.h"
#include "commands/name_completion.h"
#include "console/console.h"
#include "core/settings.h"

namespace vt::commands {

namespace {

using cli::ArgRule;
using cli::Command;
using cli::FlagDef;
using cli::FlagKind;

// One command's texts. longHelp and example default to empty, so short entries can leave them out.
struct Texts {
  const char* use;
  const char* shortHelp;
  const char* longHelp = "";
  const char* example = "";
};

// Ownership of the new command moves to parent. The reference returned lets callers add flags,
// bindings and subcommands to it.
Command& add(Command& parent, Texts t, std::vector<std::string> aliases, ArgRule args) {
  auto c = std::make_unique<Command>(t.use, t.shortHelp);
  c->longHelp = t.longHelp;
  c->example = t.example;
  c->aliases = std::move(aliases);
  c->args = args;
  return parent.addCommand(std::move(c));
}

template <typename Options>
using Handler = core::Result<void> (*)(CommandContext&, const Options&, const Args&);
template <typename Options>
using Bindings = cli::OptionBindings<Options>;

// The command runs `handler` with the run's context and the options its
// flags were read into.
template <typename Options>
void runs(Command& cmd, CommandContext& ctx, Handler<Options> handler, Bindings<Options> bindings) {
  // ctx is captured by reference and the handler pointer by value; the closure outlives this call.
  cli::runWith<Options>(cmd, std::move(bindings), [&ctx, handler](const Options& options, const Args& args) {
    return handler(ctx, options, args);
  });
}

// For commands without flags of their own: the bindings hold only the command.
void runs(Command& cmd, CommandContext& ctx, Handler<NoOptions> handler) {
  runs(cmd, ctx, handler, Bindings<NoOptions>(cmd));
}

// The default is stored as text, "true" or "false", as for every flag kind.
FlagDef boolFlag(const char* name, char shorthand, bool def, const char* help) {
  return {.name = name,
          .shorthand = shorthand,
          .kind = FlagKind::Bool,
          .defaultValue = def ? "true" : "false",
          .help = help,
          .onSet = {},
          .completeValues = {}};
}
FlagDef stringFlag(const char* name, char shorthand, const char* def, const char* help) {
  return {.name = name,
          .shorthand = shorthand,
          .kind = FlagKind::String,
          .defaultValue = def,
          .help = help,
          .onSet = {},
          .completeValues = {}};
}
// The default becomes text through std::to_string: 100 becomes "100".
FlagDef intFlag(const char* name, char shorthand, int def, const char* help) {
  return {.name = name,
          .shorthand = shorthand,
          .kind = FlagKind::Int,
          .defaultValue = std::to_string(def),
          .help = help,
          .onSet = {},
          .completeValues = {}};
}

// Duration flags get no shorthand, and the default is duration text such as "15m0s".
FlagDef durationFlag(const char* name, const char* def, const char* help) {
  return {.name = name,
          .shorthand = 0,
          .kind = FlagKind::Duration,
          .defaultValue = def,
          .help = help,
          .onSet = {},
          .completeValues = {}};
}

// login and signup share these three flags and the same options struct, so a change here affects
// both.
void runsWithCredentials(Command& c, CommandContext& ctx, Handler<CredentialOptions> handler) {
  c.addFlag(stringFlag("email", 'e', "", "Email address"));
  c.addFlag(stringFlag("password", 'p', "", "Password"));
  // No shorthand letter: -p is already --password.
  c.addFlag(boolFlag("password-stdin", 0, false, "Read the password from the first line of standard input"));
  Bindings<CredentialOptions> b(c);
  b.bind("email", &CredentialOptions::email)
      .bind("password", &CredentialOptions::password)
      .bind("password-stdin", &CredentialOptions::passwordStdin);
  runs(c, ctx, handler, std::move(b));
}

void addAccountCommands(Command& root, CommandContext& ctx) {
  // Both account commands accept any positional arguments.
  runsWithCredentials(add(root,
                          {"login", "Log in to Vantora", "Log in to your Vantora account with your email and password.",
                           "  vt login\n  vt login --email you@example.com"},
                          {"l"}, ArgRule::any()),
                      ctx, runLogin);
  runsWithCredentials(add(root,
                          {"signup", "Create a new Vantora account", "Create a new Vantora account.",
                           "  vt signup\n  vt signup --email you@example.com"},
                          {"register"}, ArgRule::any()),
                      ctx, runSignup);
  // logout and whoami declare no flags of their own and take NoOptions.
  runs(add(root, {"logout", "Log out from Vantora", "Clear your authentication credentials."}, {"lo"}, ArgRule::any()),
       ctx, runLogout);
  runs(add(root, {"whoami", "Show current login status", "Check if you are logged in and show your account details."},
           {"status", "me"}, ArgRule::any()),
       ctx, runWhoami);
}

void addConfigCommands(Command& root, CommandContext& ctx) {
  Command& config = add(
      root,
      {"config", "View and update your app's configuration",
       "View and modify your app's settings without redeploying.\n\n"
       "Manage resource tier, public access, domain, port, and environment variables.\n\n"
       "Available subcommands:\n"
       "  vt config [show]             Show current configuration\n"
       "  vt config set tier <t1|t2|t3>  Change resource tier\n"
       "  vt config set public <on|off>  Toggle public access\n"
       "  vt config set domain <name>    Set a custom domain\n"
       "  vt config set port <number>    Change the app port\n"
       "  vt config set env KEY=VALUE    Add or update an env variable\n"
       "  vt config unset env KEY        Remove an env variable\n"
       "  vt config sync                 Push local config to the server",
       "  # View current config\n  vt config\n\n"
       "  # Scale up your app\n  vt config set tier t2\n\n"
       "  # Make your app private\n  vt config set public off\n\n"
       "  # Set a custom domain\n  vt config set domain api.mydomain.com\n\n"
       "  # Add environment variables\n  vt config set env DATABASE_URL=postgres://...\n  vt config set env DEBUG=true\n\n"
       "  # Remove an environment variable\n  vt config unset env DEBUG\n\n"
       "  # Push changes to the server\n  vt config sync"},
      {"cfg", "edit", "settings"}, ArgRule::none());
  // Plain "vt config" runs the show handler and takes no positional arguments; the subcommands
  // below handle the rest.
  runs(config, ctx, runConfigShow);
  // The rule asks only for the key; the handler checks the value and which keys need one.
  runs(add(config,
           {"set <tier|public|domain|port|env> [VALUE]", "Set a configuration value",
            "Set a configuration value in your local .vt.json config. Use 'vt config sync' to push changes."},
           {}, ArgRule::atLeast(1)),
       ctx, runConfigSet);
  // The use text reads "env KEY", but the rule asks for just one argument and leaves the rest to
  // the handler.
  runs(add(config,
           {"unset env KEY", "Remove an environment variable",
            "Remove an environment variable from your local .vt.json config."},
           {}, ArgRule::atLeast(1)),
       ctx, runConfigUnset);
  // At most one file; with none, the help text says .env is used.
  runs(add(config,
           {"import-env [FILE]", "Import environment variables from a dotenv file",
            "Add or update the environment variables of your local .vt.json from a dotenv file\n"
            "(default: .env). Values are never printed. Use 'vt config sync' to push changes.",
            "  vt config import-env              # Import from .env\n"
            "  vt config import-env .env.production"},
           {}, ArgRule::atMost(1)),
       ctx, runConfigImportEnv);
  Command& pull = add(config,
                      {"pull", "Copy the app's settings from the server into .vt.json",
                       "Write the platform's current settings of your app (port, public access and domain,\n"
                       "tier, environment variables) into your local .vt.json, so that the next deploy\n"
                       "starts from what runs. Names what it added or changed; values are never printed.\n\n"
                       "The app is the one of .vt.json, or the one --name names.",
                       "  vt config pull                # The app of .vt.json\n"
                       "  vt config pull --name my-api  # An app by its name"},
                      {}, ArgRule::none());
  // -n here belongs to pull alone; shorthands are declared per command.
  pull.addFlag(stringFlag("name", 'n', "", "App name (instead of the app ID in .vt.json)"));
  Bindings<ConfigPullOptions> pullOptions(pull);
  pullOptions.bind("name", &ConfigPullOptions::name);
  // The bindings are moved into runs after their last use here.
  runs(pull, ctx, runConfigPull, std::move(pullOptions));
  runs(add(config,
           {"sync", "Push local config changes to the server",
            "Send your local .vt.json configuration changes to the Vantora server.\n\n"
            "This updates your running app's settings (tier, public access, env vars, etc.)\n"
            "without requiring a full redeployment."},
           {}, ArgRule::any()),
       ctx, runConfigSync);
}

void addDeployCommand(Command& root, CommandContext& ctx) {
  Command& deploy = add(root,
                        {"deploy [PATH]", "Deploy your app — one command does it all!",
                         "Deploy your app to Vantora with a single command.\n\n"
                         "Vt automatically detects your project type (Node.js, Python, Go, etc.),\n"
                         "generates a Dockerfile if you don't have one, and deploys everything.\n\n"
                         "No Dockerfile? No problem! Vt handles it for you.\n\n"
                         "Examples:\n"
                         "  vt deploy                        # Deploy from current directory\n"
                         "  vt deploy ./my-app               # Deploy a specific directory\n"
                         "  vt deploy --wizard               # Interactive guided setup\n"
                         "  vt deploy --json                 # JSON output for scripting/AI\n"
                         "  vt deploy --name \"my-cool-api\"   # Set app name"},
                        {"d", "push", "up"}, ArgRule::atMost(1));
  deploy.addFlag(boolFlag("wizard", 'w', false, "Interactive guided setup"));
  deploy.addFlag(stringFlag("name", 'n', "", "App name (defaults to directory name)"));
  deploy.addFlag(stringFlag("project", 'p', "", "Project name (auto-creates if new)"));
  // A default of 0 means auto-detect. bindGiven below records whether --port was typed, so an
  // explicit value can be told apart from the default.
  deploy.addFlag(intFlag("port", 0, 0, "Port your app listens on (auto-detected)"));
  // Public defaults to true. publicGiven records whether the flag was typed, so a saved setting is
  // overridden only when it was.
  deploy.addFlag(boolFlag("public", 0, true, "Make app publicly accessible"));
  deploy.addFlag(stringFlag("domain", 0, "", "Custom domain (empty = auto-generated)"));
  // The tier defaults to "t1"; completion offers the tier table's values for it.
  deploy.addFlag(stringFlag("tier", 0, "t1", "Resource tier (t1, t2, t3)"));
  deploy.addFlag(stringFlag("dockerfile", 0, "", "Path to Dockerfile (auto-generated if absent)"));
  deploy.addFlag(boolFlag("no-ai", 0, false, "Disable AI-assisted detection"));
  deploy.addFlag(stringFlag("ai-key", 0, "", "GenAI API key for AI-assisted detection (or set VT_AI_KEY env var)"));
  deploy.addFlag(
      boolFlag("yes", 'y', false,
               "Answer yes to the security scanners' questions (critical findings and sensitive files still stop)"));
  deploy.addFlag(
      boolFlag("detach", 0, false, "Return once the app is submitted; the rollout goes on (follow it with vt info)"));
  deploy.addFlag(boolFlag("dry-run", 0, false,
                          "Show what a deploy would do and upload, without logging in, writing or uploading anything"));
  using deploy::DeployFlags;
  using Overrides = appconfig::DeployOverrides;
  Bindings<DeployFlags> b(deploy);
  b.bind("wizard", &DeployFlags::wizard)
      .bind("name", &DeployFlags::overrides, &Overrides::name)
      .bind("project", &DeployFlags::overrides, &Overrides::project)
      .bind("port", &DeployFlags::overrides, &Overrides::port)
      .bindGiven("port", &DeployFlags::portGiven)
      .bind("public", &DeployFlags::overrides, &Overrides::publicAccess)
      .bindGiven("public", &DeployFlags::overrides, &Overrides::publicGiven)
      .bind("domain", &DeployFlags::overrides, &Overrides::domain)
      .bind("tier", &DeployFlags::overrides, &Overrides::tier)
      .bind("dockerfile", &DeployFlags::dockerfile)
      .bind("no-ai", &DeployFlags::overrides, &Overrides::noAI)
      .bind("ai-key", &DeployFlags::overrides, &Overrides::aiKey)
      .bind("yes", &DeployFlags::yes)
      .bind("detach", &DeployFlags::detach)
      .bind("dry-run", &DeployFlags::dryRun);
  // A dry run promises no network at all: not even the update check.
  deploy.offline = [b](const Command& parsed) { return b.read(parsed).dryRun; };
  // b is moved only here, after the offline predicate above has taken its own copy; in the other
  // order that copy would be of a moved-from object.
  runs(deploy, ctx, runDeploy, std::move(b));
}

void addResourceCommands(Command& root, CommandContext& ctx) {
  runs(add(root,
           {"list [apps|projects|integrations]", "List your resources",
            "List your apps, projects, or integrations. Uses friendly names, not UUIDs.",
            "  vt list              # List everything\n"
            "  vt list apps         # List your apps\n"
            "  vt list projects     # List your projects\n"
            "  vt list integrations # List your integrations\n"
            "  vt ls apps --json    # JSON output for scripting"},
           {"ls"}, ArgRule::atMost(1)),
       ctx, runList);
  Command& info = add(root,
                      {"info [NAME]", "Get details about an app or project",
                       "Show detailed information about an app or project by its friendly name.\n\n"
                       "If no name is provided, it looks for a .vt.json in the current directory.",
                       "  vt info                     # Info for current directory's app\n"
                       "  vt info my-cool-api          # Info for a specific app\n"
                       "  vt info --project my-project  # Info for a project\n"
                       "  vt info --json               # JSON output"},
                      {"inspect", "show", "get"}, ArgRule::atMost(1));
  // A boolean switch; runInfo uses it both to resolve a project and to reject --wait.
  info.addFlag(boolFlag("project", 0, false, "Look up a project instead of an app"));
  info.addFlag(stringFlag("id", 0, "", "Look up by UUID directly"));
  info.addFlag(boolFlag("wait", 0, false, "Follow the app's rollout until it is synced or failed"));
  // Fifteen minutes by default. waitLimit refuses a negative value and caps the value at ten
  // years.
  info.addFlag(durationFlag("timeout", "15m0s", "How long --wait waits (90s, 10m, 1h30m)"));
  Bindings<InfoOptions> infoOptions(info);
  infoOptions.bind("project", &InfoOptions::project)
      .bind("id", &InfoOptions::id)
      .bind("wait", &InfoOptions::wait)
      .bind("timeout", &InfoOptions::timeout);
  // Binding order is free; each flag name maps to one InfoOptions member.
  runs(info, ctx, runInfo, std::move(infoOptions));
  runs(add(root,
           {"open [NAME]", "Open your app in the browser",
            "Open your app's address in the browser ($BROWSER, or the system's default one).\n\n"
            "If no name is provided, it opens the app of the .vt.json in the current directory.\n"
            "When no browser can be started, or with --json, the address is printed instead.",
            "  vt open                     # Open the current directory's app\n"
            "  vt open my-cool-api         # Open a specific app\n"
            "  vt open --json              # Print the address as JSON"},
           {}, ArgRule::atMost(1)),
       ctx, runOpen);
  Command& del = add(root,
                     {"delete <app|project|integration> <NAME>", "Delete a resource",
                      "Delete an app, project, or integration by its friendly name.\n\n"
                      "Examples:\n"
                      "  vt delete app my-cool-api        # Delete an app by name\n"
                      "  vt delete project my-project     # Delete a project\n"
                      "  vt delete app --force            # Delete without confirmation"},
                     {"rm", "remove", "del"}, ArgRule::atLeast(1));
  // With --force the confirmation question is never asked.
  del.addFlag(boolFlag("force", 0, false, "Skip confirmation prompt"));
  // When given, --id replaces the name argument; runDelete still checks that the resource is of
  // the named kind.
  del.addFlag(stringFlag("id", 0, "", "Delete by resource UUID instead of name"));
  Bindings<DeleteOptions> deleteOptions(del);
  deleteOptions.bind("force", &DeleteOptions::force).bind("id", &DeleteOptions::id);
  runs(del, ctx, runDelete, std::move(deleteOptions));
  Command& logs = add(root,
                      {"logs [NAME]", "Stream logs from your app",
                       "Stream real-time logs from your Vantora app.\n\n"
                       "If no name is provided, it auto-detects the app from .vt.json in the current directory.\n"
                       "You can use the friendly app name — no UUIDs needed!",
                       "  vt logs                    # Logs for current directory's app\n"
                       "  vt logs my-cool-api        # Logs for a specific app\n"
                       "  vt logs --tail 50          # Show last 50 lines\n"
                       "  vt logs --no-follow        # Just print and exit"},
                      {"log", "o"}, ArgRule::atMost(1));
  // --follow defaults to true, and --no-follow is a separate flag; how the two combine is left to
  // runLogs.
  logs.addFlag(boolFlag("follow", 0, true, "Follow log output (stream continuously)"));
  logs.addFlag(boolFlag("no-follow", 0, false, "Don't follow — just print recent logs and exit"));
  logs.addFlag(boolFlag("previous", 0, false, "Show logs from previous container runs"));
  // The default of 100 lines is the same as LogsRequest's tailLines default.
  logs.addFlag(intFlag("tail", 'n', 100, "Number of lines to show from the end"));
  Bindings<LogsOptions> logsOptions(logs);
  logsOptions.bind("follow", &LogsOptions::follow)
      .bind("no-follow", &LogsOptions::noFollow)
      .bind("previous", &LogsOptions::previous)
      .bind("tail", &LogsOptions::tail);
  runs(logs, ctx, runLogs, std::move(logsOptions));
}

void addTunnelCommands(Command& root, CommandContext& ctx) {
  Command& tunnel = add(root,
                        {"tunnel", "Tunnel local services to the internet",
                         "Create secure tunnels to expose your local development server to the internet.\n\n"
                         "Great for testing webhooks, sharing work-in-progress, or demoing before deploying.",
                         "  vt tunnel start my-api --port 3000   # Tunnel localhost:3000\n"
                         "  vt tunnel list                          # List active tunnels"},
                        {"t", "tun"}, ArgRule::any());
  // Exactly one name; the rule for allowed characters in its help text is checked by the handler,
  // not here.
  Command& start = add(tunnel,
                       {"start NAME", "Start a tunnel",
                        "Start a tunnel to expose a local service. \n"
                        "NAME must contain only letters, numbers, and hyphens."},
                       {"s", "up"}, ArgRule::exactly(1));
  // 8080 by default, with shorthand -p under start only.
  start.addFlag(intFlag("port", 'p', 8080, "Local port to tunnel"));
  Bindings<TunnelStartOptions> startOptions(start);
  startOptions.bind("port", &TunnelStartOptions::port);
  runs(start, ctx, runTunnelStart, std::move(startOptions));
  // tunnel list declares no flags and accepts any positional arguments.
  runs(add(tunnel, {"list", "List your active tunnels"}, {"ls"}, ArgRule::any()), ctx, runTunnelList);
}

void addVersionCommand(Command& root, CommandContext& ctx) {
  Command& version = add(
      root, {"version", "Show CLI version", "Show the current version of the Vantora CLI and check for updates."},
      {"v", "ver"}, ArgRule::any());
  // -n means --no-check here; the same letter is --name or --tail on other commands.
  version.addFlag(boolFlag("no-check", 'n', false, "Skip checking for updates"));
  Bindings<VersionOptions> versionOptions(version);
  versionOptions.bind("no-check", &VersionOptions::noCheck);
  runs(version, ctx, runVersion, std::move(versionOptions));
}

// Every variable vt reads, one line each: the service overrides from their
// table, then the rest by where the code reads them.
cli::HelpTopic environmentTopic() {
  // Entries come first from the service-override table, in its order, then from the fixed list
  // below.
  cli::HelpTopic topic{.name = "environment",
                       .summary = "the environment variables vt reads",
                       .intro = "Environment variables vt reads (an empty value counts as unset):",
                       .entries = {}};
  for (const core::ServiceOverride& o : core::serviceOverrides())
    topic.entries.push_back({o.variable, std::string(o.description) + ", instead of the built-in one"});
  const cli::HelpTopic::Entry rest[] = {
      {"VT_AI_KEY", "API key for AI-assisted detection when --ai-key is not given"},
      {"VT_NO_AUTO_UPDATE", "set to anything but 0 or false: no automatic update, as with --no-auto-update"},
      {"CI", "true or 1: no automatic update, as with --no-auto-update"},
      {"NO_COLOR", "set: no colours in the output"},
      {"TERM", "dumb: no colours in the output"},
      {"HTTP_PROXY", "detected and ignored: vt never connects through a proxy (a warning says so)"},
      {"HTTPS_PROXY", "detected and ignored, as HTTP_PROXY"},
      {"http_proxy", "detected and ignored, as HTTP_PROXY"},
      {"https_proxy", "detected and ignored, as HTTP_PROXY"},
      {"SSL_CERT_FILE", "file of trusted CA certificates for TLS, instead of the system's (the pins still apply)"},
      {"SSL_CERT_DIR", "directory of trusted CA certificates for TLS, instead of the system's (the pins still apply)"},
      {"BROWSER", "program vt open starts with the address (default: xdg-open; open on macOS; start on Windows)"},
      {"PATH", "where vt open looks for that program when it is named without a directory"},
      {"XDG_CONFIG_HOME", "configuration directory on Linux: $XDG_CONFIG_HOME/vantora/cli"},
      {"HOME", "configuration directory on Linux without XDG_CONFIG_HOME: $HOME/.config/vantora/cli"},
      {"APPDATA", "configuration directory on Windows when the roaming AppData folder is unknown"},
      {"TMPDIR", "directory of temporary files on Linux (default /tmp; Windows uses TMP and TEMP)"},
  };
  // The fixed entries follow the overrides, in the order written.
  topic.entries.insert(topic.entries.end(), std::begin(rest), std::end(rest));
  return topic;
}

}  // namespace

std::unique_ptr<Command> buildCommandTree(CommandContext& ctx) {
  auto root = std::make_unique<Command>("vt", "Vantora CLI — Deploy your apps in seconds");
  root->longHelp =
      "\n  Vantora CLI\n  Deploy any app with a single command. No Dockerfile needed!\n\n"
      "  Usage:\n"
      "    vt deploy          Deploy your app (auto-detects everything!)\n"
      "    vt config          View and edit your app's settings\n"
      "    vt login           Login to your account\n"
      "    vt list            List your apps and projects\n"
      "    vt logs            Stream logs from your app\n"
      "    vt tunnel start    Tunnel a local service\n";
  root->example =
      "  # Deploy your app (auto-detects everything!)\n  vt deploy\n\n"
      "  # Deploy with interactive wizard\n  vt deploy --wizard\n\n"
      "  # Deploy a specific directory\n  vt deploy ./my-app\n\n"
      "  # Login first\n  vt login";
  // The version text comes from core::clientVersion and is shown through the template below.
  root->version = core::clientVersion();
  root->versionTemplate = "Vantora CLI v{{.Version}}\n";

  // Persistent flags are accepted by every subcommand as well as by the root.
  root->addPersistentFlag(boolFlag("debug", 0, false, "Enable debug output"));
  root->addPersistentFlag(stringFlag("file", 'f', "", "Input file (- for stdin)"));
  FlagDef json = boolFlag("json", 0, false, "Output in JSON format (for scripts & AI)");
  // JSON mode follows the flag as soon as it is parsed, so that errors later
  // on the same command line already come out as JSON.
  json.onSet = [&ctx](const std::string& value) { ctx.console.setJSONMode(value == "true"); };
  root->addPersistentFlag(std::move(json));
  root->addPersistentFlag(
      boolFlag("no-auto-update", 0, false, "Skip automatic updates (also when VT_NO_AUTO_UPDATE or CI=true is set)"));

  // Children are added in this order; each add function gets the same context.
  addAccountCommands(*root, ctx);
  addConfigCommands(*root, ctx);
  addDeployCommand(*root, ctx);
  addResourceCommands(*root, ctx);
  addTunnelCommands(*root, ctx);
  addVersionCommand(*root, ctx);
  // The environment help topic is listed with the root's help topics.
  root->helpTopics.push_back(environmentTopic());
  // Runs last, once every command above exists, because it looks the commands up by name and skips
  // any it does not find.
  addNameCompletion(*root);
  return root;
}

}  // namespace vt::commands
