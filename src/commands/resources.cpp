// list, info, open and delete: read the mirrored resources, resolve
// friendly names, open an app's address, and send the soft-delete mutation.
#include <chrono>
#include <filesystem>

#include "appconfig/local_config.h"
#include "commands/browser.h"
#include "commands/handlers.h"
#include "commands/kind_words.h"
#include "console/console.h"
#include "console/terminal_text.h"
#include "core/duration.h"
#include "core/files.h"
#include "core/utf8.h"
#include "deploy/follow.h"
#include "json/encode.h"
#include "resources/name_cache.h"
#include "resources/resolve.h"

namespace vt::commands {

namespace {

using resources::AppResource;
using resources::IntegrationResource;
using resources::ProjectResource;
using resources::Resource;

using console::kBoldYellow;
using console::kCyan;
using console::kGreen;
using console::kGrey;

// One row of list output, shared by the text and JSON printers; URL stays empty for everything but
// apps.
struct Listable {
  std::string Name, ID, Type, Status, URL;
};

// The url key is left out when URL is empty, so project and integration elements have four keys
// and app elements five.
json::Value toJSON(const Listable& row) {
  json::Value o = json::Value::object();
  o["name"] = row.Name;
  o["id"] = row.ID;
  o["type"] = row.Type;
  o["status"] = row.Status;
  if (!row.URL.empty()) o["url"] = row.URL;
  return o;
}

// The optional list argument, normalised: none gives "all" and a kind word gives its plural. Any
// other word comes back lowercased, matches no branch of forEachRow and lists nothing, so runList
// reports "No <word> found.".
std::string selectionWord(const Args& args) {
  if (args.empty()) return "all";
  std::string word = core::toLower(args[0]);
  switch (kindOf(word)) {
    case Kind::App: return "apps";
    case Kind::Project: return "projects";
    case Kind::Integration: return "integrations";
    case Kind::Unknown: break;
  }
  return word;
}

// Each row of the selection, in cache order within each kind: apps, then
// projects, then integrations. The records are read in place.
template <typename Emit>
void forEachRow(const resources::ResourceCache& cache, const std::string& word, Emit&& emit) {
  if (word == "all" || word == "apps") {
    cache.ForEachOf<AppResource>([&](const AppResource& a) {
      emit(Listable{a.Values.Name, a.Base.ID.toString(), "app", a.Base.Status,
                    resources::AppAddress(a.Values.Name, a.Base.ID)});
    });
  }
  if (word == "all" || word == "projects") {
    cache.ForEachOf<ProjectResource>([&](const ProjectResource& p) {
      emit(Listable{p.Values.Name, p.Base.ID.toString(), "project", p.Base.Status, ""});
    });
  }
  if (word == "all" || word == "integrations") {
    cache.ForEachOf<IntegrationResource>([&](const IntegrationResource& i) {
      // An integration is shown by its provider, or by its type when the provider is empty.
      const std::string& name = i.Values.Provider.empty() ? i.Values.Type : i.Values.Provider;
      emit(Listable{name, i.Base.ID.toString(), "integration", i.Base.Status, ""});
    });
  }
}

// The rows as the indented JSON list printJSON would write, one element at
// a time, so that no document of every row is built first. An element's
// encoding is indented one level deeper: it holds no line break but its
// own (a string's are escaped).
void printJSONRows(console::Console& io, const resources::ResourceCache& cache, const std::string& word) {
  // Whether no element has been written yet; it picks each element's prefix and the closing text.
  bool first = true;
  forEachRow(cache, word, [&](const Listable& row) {
    std::string element = json::encodeIndent(toJSON(row));
    std::string text = first ? "[\n  " : ",\n  ";
    for (char c : element) {
      text += c;
      // Each line break inside the element gets two spaces after it, so the element's own lines
      // sit one level inside the list.
      if (c == '\n') text += "  ";
    }
    io.writeOut(text);
    first = false;
  });
  io.writeOut(first ? "[]\n" : "\n]\n");
}

// Names and statuses are the platform's words: shown with their control
// characters escaped, and padded as shown.
void printRow(console::Console& io, const Listable& row) {
  // Anything that is not a project or an integration is tagged as an app.
  std::string_view tag = row.Type == "project" ? "[proj]" : row.Type == "integration" ? "[int]" : "[app]";
  std::string line = io.paint(kGrey, "  " + core::padRight(tag, 6));
  // Only "synced" is green; every other status, failures included, is bold yellow.
  const std::string_view statusColour = row.Status == "synced" ? kGreen : kBoldYellow;
  line += io.paint(statusColour, core::padRight(console::terminalSafe(row.Status), 8));
  line += io.paint(kCyan, core::padRight(console::terminalSafe(row.Name), 25));
  // The address is built by vt from the name and ID, so it is printed without escaping.
  if (!row.URL.empty()) line += io.paint(kGrey, " " + row.URL);
  io.writeOut(line + "\n");
}

void printResourceInfo(console::Console& io, const Resource& r) {
  // JSON mode prints the display document and nothing else.
  if (io.jsonMode()) {
    io.printJSON(resources::toDisplayJSON(r));
    return;
  }
  // The chart name, status, message, times and names are the platform's.
  using console::terminalSafe;
  io.writeOut("\n");
  io.printTitle(terminalSafe(r.GetChartName()));
  // The ID is formatted by vt from a UUID, so it needs no escaping.
  io.printKeyValue("ID:", r.GetID().toString());
  io.printKeyValue("Status:", terminalSafe(r.GetStatus()));
  if (r.GetMessage()) io.printKeyValue("Message:", terminalSafe(*r.GetMessage()));
  io.printKeyValue("Created:", terminalSafe(r.GetCreatedAt()));
  io.printKeyValue("Updated:", terminalSafe(r.GetUpdatedAt()));
  if (const auto* app = r.as<AppResource>()) {
    io.printKeyValue("Name:", terminalSafe(app->Values.Name));
    // The URL line appears only when public access is set and enabled.
    if (app->Values.PublicAccess && app->Values.PublicAccess->Enabled) {
      io.printKeyValueCyan("URL:", resources::AppAddress(app->Values.Name, app->Base.ID));
    }
    if (app->Values.Env && !app->Values.Env->empty()) {
      // Only the number of environment variables is shown, never their names or values.
      io.printKeyValue("Env Vars:", fmt::format("{} set", app->Values.Env->size()));
    }
  } else if (const auto* project = r.as<ProjectResource>()) {
    io.printKeyValue("Name:", terminalSafe(project->Values.Name));
  }
  io.writeOut("\n");
}

// The app of the current directory's .vt.json.
core::Result<Resource> resourceOfDirectory(const resources::ResourceCache& cache) {
  // Reads .vt.json from the absolute current directory. A missing file, a config that does not
  // decode or has a nil app ID, and an ID absent from the cache each fail with their own message.
  auto text = appconfig::readConfigText(appconfig::configPath(std::filesystem::absolute(".")));
  if (!text) return core::fail("no config found in current directory — provide a name or run 'vt deploy' first");
  auto cfg = appconfig::decodeLocalConfig(*text);
  if (!cfg || cfg->appId.isNil()) return core::fail("invalid config — run 'vt deploy' first");
  auto found = cache.ResourceByID(cfg->appId);
  if (!found) return core::fail("app not found on server — it may have been deleted");
  return found;
}

// The app a name on the command line resolves to, as info finds it.
core::Result<Resource> appNamed(const resources::ResourceCache& cache, const std::string& name) {
  // A name that does not resolve returns the resolver's failure at once; the ID it gives is then
  // looked up again in the cache.
  VT_TRY_ASSIGN(core::Uuid id, resources::resolveAppByName(cache, name));
  return cache.ResourceByID(id);
}

core::Result<Resource> projectNamed(const resources::ResourceCache& cache, const std::string& name) {
  VT_TRY_ASSIGN(core::Uuid id, resources::resolveProjectByName(cache, name));
  return cache.ResourceByID(id);
}

// --timeout as the wait takes it. A longer wait than a few years is no
// wait anyone sits out; the cap keeps the deadline within the clock's range.
core::Result<std::chrono::milliseconds> waitLimit(std::chrono::nanoseconds timeout) {
  // A negative value is refused and shown in Go duration form, as the user would have written it.
  if (timeout.count() < 0) {
    return core::fail(fmt::format("invalid argument \"{}\" for \"--timeout\" flag: a timeout cannot be negative",
                                  core::formatGoDuration(timeout)));
  }
  // 24 × 365 × 10 = 87,600 hours, ten years of 365 days.
  constexpr std::chrono::hours kLongest{24 * 365 * 10};
  // Rounds up to whole milliseconds so that a small positive timeout never becomes zero: 1500µs
  // becomes 2ms.
  return std::chrono::ceil<std::chrono::milliseconds>(std::min<std::chrono::nanoseconds>(timeout, kLongest));
}

// info --wait: the info block first (the document once the wait is over in
// JSON mode), then each new status until the rollout's outcome.
core::Result<void> followAndReport(console::Console& io, resources::ResourceManager& manager, const core::Context& ctx,
                                   const Resource& r, std::chrono::milliseconds limit) {
  // A project found by name fails here, before anything is printed.
  const auto* app = r.as<AppResource>();
  if (app == nullptr)
    return core::fail(core::errorf("resource {} is not an app: --wait follows an app", r.GetID().toString()));
  // Text mode shows the starting state before following. JSON mode waits and shows only the final
  // state, so standard output holds a single document.
  if (!io.jsonMode()) printResourceInfo(io, r);
  VT_TRY_ASSIGN(deploy::Followed followed, deploy::followRollout(manager, ctx, *app, limit));
  // followed.last is the resource as the follow last saw it.
  if (io.jsonMode()) printResourceInfo(io, followed.last);
  // The rollout's outcome becomes the command's result, and it is returned only after the final
  // info is printed.
  return followed.outcome;
}

}  // namespace

core::Result<void> runList(CommandContext& ctx, const NoOptions&, const Args& args) {
  console::Console& io = ctx.console;
  // Each run fetches a fresh read-only snapshot under a default context.
  VT_TRY_ASSIGN(const auto mirror, ctx.platform.resourceMirror(core::Context{}));
  const resources::ResourceCache& cache = *mirror;
  // Refreshes the cache that completion reads from the snapshot just fetched.
  ctx.platform.rememberNames(resources::namesOf(cache));
  const std::string word = selectionWord(args);
  const console::OutputBatch batch;
  if (io.jsonMode()) {
    printJSONRows(io, cache, word);
    return {};
  }
  bool any = false;
  forEachRow(cache, word, [&](const Listable& row) {
    // The header is printed on the first row, so an empty selection shows only the note and the
    // tip.
    if (!any) io.printHeader(fmt::format("Your {}", word));
    any = true;
    printRow(io, row);
  });
  if (!any) {
    io.printNote(fmt::format("No {} found.", word));
    io.printTip("Deploy your first app: vt deploy");
    return {};
  }
  io.writeOut("\n");
  return {};
}

core::Result<void> runInfo(CommandContext& ctx, const InfoOptions& options, const Args& args) {
  console::Console& io = ctx.console;
  // The --timeout value is checked first, so a bad one fails before any network call. After that,
  // --id is refused.
  if (options.wait) {
    VT_TRY_ASSIGN(const std::chrono::milliseconds limit, waitLimit(options.timeout));
    if (!options.id.empty()) return core::fail("--wait follows an app by its name or .vt.json, not by --id");
    const core::Context call;
    // Following needs the manager itself, not a read-only mirror. The same call context goes to
    // followAndReport.
    VT_TRY_ASSIGN(auto session, ctx.platform.resourceManager(call));
    auto& manager = *session.manager;
    // The manager is seen as its cache for resolving names.
    const resources::ResourceCache& cache = manager;
    ctx.platform.rememberNames(resources::namesOf(cache));
    // With no argument, the app of the directory; with --project, a project name, which
    // followAndReport then refuses as not an app.
    VT_TRY_ASSIGN(Resource r, args.empty()      ? resourceOfDirectory(cache)
                              : options.project ? projectNamed(cache, args[0])
                                                : appNamed(cache, args[0]));
    return followAndReport(io, manager, call, r, limit);
  }
  VT_TRY_ASSIGN(const auto mirror, ctx.platform.resourceMirror(core::Context{}));
  const auto& cache = *mirror;
  ctx.platform.rememberNames(resources::namesOf(cache));
  const console::OutputBatch batch;
  // --id takes precedence over a positional name.
  if (const std::string& idText = options.id; !idText.empty()) {
    auto id = core::Uuid::parse(idText);
    if (!id) return core::fail(core::Error::wrap("invalid UUID", id.error()));
    auto found = cache.ResourceByID(*id);
    if (!found) return core::fail(core::Error::wrap("resource not found", found.error()));
    // A lookup by ID always prints JSON, in text mode too.
    io.writeOut(json::encodeIndent(resources::toDisplayJSON(*found)) + "\n");
    return {};
  }
  if (args.empty()) {
    VT_TRY_ASSIGN(Resource r, resourceOfDirectory(cache));
    printResourceInfo(io, r);
    return {};
  }
  // As appNamed and projectNamed do: resolve the name to an ID, then fetch that ID's record.
  VT_TRY_ASSIGN(core::Uuid id, options.project ? resources::resolveProjectByName(cache, args[0])
                                               : resources::resolveAppByName(cache, args[0]));
  VT_TRY_ASSIGN(Resource r, cache.ResourceByID(id));
  printResourceInfo(io, r);
  return {};
}

core::Result<void> runOpen(CommandContext& ctx, const NoOptions&, const Args& args) {
  console::Console& io = ctx.console;
  VT_TRY_ASSIGN(const auto mirror, ctx.platform.resourceMirror(core::Context{}));
  const auto& cache = *mirror;
  // A name on the command line is resolved as an app name only.
  VT_TRY_ASSIGN(Resource r, args.empty() ? resourceOfDirectory(cache) : appNamed(cache, args[0]));
  const auto* app = r.as<AppResource>();
  if (app == nullptr) return core::fail(core::errorf("resource {} is not an app", r.GetID().toString()));
  const std::string url = resources::AppAddress(app->Values.Name, app->Base.ID);
  // The name is the platform's and the domain a setting: whatever they hold,
  // only the address form vt builds goes to another program.
  if (!resources::isAppAddress(url, ctx.settings.hostingDomain)) {
    return core::fail(core::errorf("app '{}' has no address to open: '{}' is not an https address on {}",
                                   console::terminalSafe(app->Values.Name), console::terminalSafe(url),
                                   console::terminalSafe(ctx.settings.hostingDomain)));
  }
  // JSON mode prints only the address and starts no browser.
  if (io.jsonMode()) {
    json::Value doc = json::Value::object();
    doc["url"] = url;
    io.printJSON(doc);
    return {};
  }
  // A browser that cannot be started is a warning, not a failure: the address is printed and the
  // command succeeds.
  if (auto opened = openInBrowser(url); !opened) {
    io.printWarn(fmt::format("Could not start a browser: {}", opened.error().text()));
    io.printKeyValueCyan("URL:", url);
    return {};
  }
  io.printSuccess(fmt::format("Opened {} in your browser", url));
  return {};
}

namespace {

// Used both when a name is given for an unknown kind word and after an --id lookup for one.
core::Error unknownKind(const std::string& word) {
  return core::errorf("unknown resource type '{}' — use 'app', 'project', or 'integration'", word);
}

// Integrations are named only by UUID. The cache goes unused and the text must parse as a UUID.
core::Result<core::Uuid> integrationIdOfName(const resources::ResourceCache&, std::string_view name) {
  auto id = core::Uuid::parse(name);
  if (!id) {
    return core::fail(
        "please use the integration UUID (integration names aren't unique). Use 'vt list integrations' "
        "to find the ID.");
  }
  return *id;
}

// Adapts Resource::as to the plain function pointer that Deletion::isKind holds.
template <typename T>
bool holds(const Resource& r) {
  return r.as<T>() != nullptr;
}

// Deleting one kind of resource: how a name on the command line becomes an
// ID, the kind the resource found must be, the question, the rules.
struct Deletion {
  std::string_view noun;         // "app", in the label "app 'web'"
  std::string_view withArticle;  // "an app"
  // Same signature as resources::resolveAppByName and resolveProjectByName, so those plug in
  // directly beside integrationIdOfName.
  core::Result<core::Uuid> (*idOfName)(const resources::ResourceCache&, std::string_view);
  bool (*isKind)(const Resource&);
  std::string (*question)(const std::string& label);
  // Refers to the static rule objects in deletionOf, which live until the program ends.
  const resources::ResourceConstraints& rules;
};

// Nothing for an unknown kind.
const Deletion* deletionOf(Kind kind) {
  // Function-local statics are built once, on the first call. The rule objects are declared before
  // the Deletions that refer to them.
  static const resources::AppConstraints appRules;
  static const resources::ProjectConstraints projectRules;
  static const resources::IntegrationConstraints integrationRules;
  static const Deletion app{"app",
                            "an app",
                            resources::resolveAppByName,
                            holds<AppResource>,
                            [](const std::string& label) {
                              return fmt::format("Are you sure you want to delete {}? This cannot be undone. [y/N]: ",
                                                 label);
                            },
                            appRules};
  static const Deletion project{
      "project",
      "a project",
      resources::resolveProjectByName,
      holds<ProjectResource>,
      [](const std::string& label) { return fmt::format("Delete {} and all its apps? [y/N]: ", label); },
      projectRules};
  static const Deletion integration{
      "integration",
      "an integration",
      integrationIdOfName,
      holds<IntegrationResource>,
      [](const std::string& label) { return fmt::format("Delete integration {}? [y/N]: ", label); },
      integrationRules};
  // Returns null only for Kind::Unknown.
  switch (kind) {
    case Kind::App: return &app;
    case Kind::Project: return &project;
    case Kind::Integration: return &integration;
    case Kind::Unknown: break;
  }
  return nullptr;
}

struct Target {
  core::Uuid id;
  std::string label;
};

core::Result<Target> findTarget(const resources::ResourceCache& cache, const Deletion* deletion,
                                const std::string& word, const std::string& idText, const Args& args) {
  // With --id, the ID is taken as given and the label uses the word as typed, even an unknown one;
  // runDelete checks the resource's kind afterwards.
  if (!idText.empty()) {
    auto id = core::Uuid::parse(idText);
    if (!id) return core::fail(core::Error::wrap("invalid UUID", id.error()));
    return Target{*id, fmt::format("{} '{}'", word, idText)};
  }
  // Without --id the name is args[1]. It is checked before the kind, so "vt delete foo" first asks
  // for a name.
  if (args.size() < 2) {
    return core::fail("please specify a name to delete (e.g., 'vt delete app my-app') or use --id <uuid>");
  }
  if (deletion == nullptr) return core::fail(unknownKind(word));
  const std::string& name = args[1];
  VT_TRY_ASSIGN(core::Uuid id, deletion->idOfName(cache, name));
  return Target{id, fmt::format("{} '{}'", deletion->noun, name)};
}

// Asks on standard output (JSON mode too); only "y" in any case goes on.
// Standard input that ends without an answer is not a "no": nothing was
// decided, so the command fails and names the flag that answers for it.
core::Result<bool> confirmed(console::Console& io, const std::string& prompt) {
  io.writeOut(prompt);
  const std::string answer = io.readLine();
  // An empty line from a user who is still at the input counts as a no; only an empty read at end
  // of input fails.
  if (answer.empty() && io.stdinAtEOF()) {
    return core::fail(
        "nothing deleted: standard input ended before an answer — use --force to delete without the question");
  }
  // "y" and "Y" go on; "yes" cancels.
  if (core::toLower(answer) == "y") return true;
  io.writeOut("Cancelled.\n");
  return false;
}

}  // namespace

core::Result<void> runDelete(CommandContext& ctx, const DeleteOptions& options, const Args& args) {
  console::Console& io = ctx.console;
  const bool force = options.force;
  const std::string& idText = options.id;
  // The delete command's rule, ArgRule::atLeast(1), leaves at least one argument here.
  const std::string word = core::toLower(args.at(0));
  const core::Context call;
  VT_TRY_ASSIGN(auto session, ctx.platform.resourceManager(call));
  auto& manager = *session.manager;
  // Refreshes the names before resolving, from the manager's current snapshot.
  ctx.platform.rememberNames(resources::namesOf(manager));
  const Deletion* deletion = deletionOf(kindOf(word));
  VT_TRY_ASSIGN(Target target, findTarget(manager, deletion, word, idText, args));
  auto found = manager.ResourceByID(target.id);
  // The ID must exist before its kind is checked, so with --id and an unknown word, "not found"
  // comes before "unknown resource type".
  if (!found) return core::fail(core::errorf("resource not found: {}", target.id.toString()));
  if (deletion == nullptr) return core::fail(unknownKind(word));
  // Stops, for instance, "delete app --id" with a project's UUID from deleting the project.
  if (!deletion->isKind(*found)) {
    return core::fail(core::errorf("resource {} is not {}", target.id.toString(), deletion->withArticle));
  }
  // --force skips the question entirely, so closed standard input is no obstacle.
  if (!force) {
    VT_TRY_ASSIGN(const bool yes, confirmed(io, deletion->question(target.label)));
    // A declined question ends in success with nothing deleted.
    if (!yes) return {};
  }
  VT_TRY(manager.DeleteTypedResource(call, *found, deletion->rules));
  // Waits one second through the context's clock before the names are refreshed.
  ctx.clock.sleepFor(std::chrono::seconds(1));
  // The snapshot may not show the deletion yet.
  ctx.platform.rememberNames(resources::namesOf(manager, target.id));
  if (io.jsonMode()) {
    json::Value result = json::Value::object();
    result["id"] = target.id.toString();
    // The name key appears only when the target was found by name.
    if (idText.empty()) result["name"] = args[1];
    result["status"] = "deleted";
    // The type is the kind word as typed, lowercased; it is not the plural.
    result["type"] = word;
    io.printJSON(result);
  } else {
    io.printSuccess(fmt::format("Deleted {}", target.label));
  }
  return {};
}

}  // namespace vt::commands
