// The command handlers driven through the context they receive: a console
// whose streams are captured text and a platform client held in memory, so
// each case sees exactly the bytes a command writes and the calls it makes.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/options.h"
#include "commands/context.h"
#include "commands/handlers.h"
#include "commands/tree.h"
#include "resources/model.h"
#include "resources/snapshot.h"
#include "temp_dir.h"

namespace vt::commands {
namespace {

// Stands in for the console's streams. Everything written to out or err is appended to a string
// that a test reads back afterwards. readLine hands out lines queued with type in first-in,
// first-out order.
class CapturedStreams final : public console::Streams {
 public:
  void out(std::string_view text) override { out_ += text; }
  void err(std::string_view text) override { err_ += text; }
  std::string readLine() override {
    // A drained queue yields an empty line rather than an error. This is how the "empty first
    // line" login case reaches a standard input that holds no password.
    if (input_.empty()) return {};
    std::string line = input_.front();
    input_.pop_front();
    return line;
  }
  // Input counts as ended exactly when no typed line remains, so a test that types nothing
  // presents a closed standard input.
  bool inputEnded() override { return input_.empty(); }

  // Queues one line for a later readLine. Tests call it before running the command, because the
  // handler reads standard input during the run.
  void type(std::string line) { input_.push_back(std::move(line)); }
  [[nodiscard]] const std::string& out() const { return out_; }
  [[nodiscard]] const std::string& err() const { return err_; }

 private:
  std::string out_;
  std::string err_;
  // Lines queued by type, consumed from the front.
  std::deque<std::string> input_;
};

// The platform as a test sets it up; every call it receives is noted.
class FakePlatform final : public PlatformClient {
 public:
  // Read by isAuthenticated, and also by userAndToken, which fails unless this is true.
  bool authenticated = false;
  // Starts as a failure, so a test that never sets a user sees an error rather than an invented
  // account.
  core::Result<auth::User> user = core::fail("no user");
  // Also starts as a failure. Sign-in returns it as is, and sign-up unwraps it.
  core::Result<auth::Session> session = core::fail("no session");
  // The result set the resource mirror holds (the subscription's payload).
  std::string resultSet = R"({"data":{"vantora_cloud_resources":[]}})";
  // Each override appends one entry here, and the sign-in and sign-up entries include the e-mail
  // and password. Tests compare the exact sequence, order included, against an expected vector.
  std::vector<std::string> calls;

  core::Result<auth::Session> signIn(const core::Context&, const std::string& email,
                                     const std::string& password) override {
    // Recording the password lets the login cases check that the value from --password or from the
    // first typed line arrived unchanged.
    calls.push_back("signIn " + email + " " + password);
    return session;
  }
  core::Result<std::optional<auth::Session>> signUp(const core::Context&, const std::string& email,
                                                    const std::string& password) override {
    calls.push_back("signUp " + email + " " + password);
    // Sign-up mirrors the configured session: a failed session becomes the error, otherwise the
    // session is returned as a present optional.
    if (!session) return core::fail(session.error());
    return std::optional<auth::Session>(*session);
  }
  // The result signOut returns. The logout cases put a failure here to check that no success line
  // is printed when the platform refuses.
  core::Result<void> signedOut = {};
  core::Result<void> signOut(const core::Context&) override {
    calls.push_back("signOut");
    return signedOut;
  }
  bool isAuthenticated(const core::Context&) override {
    calls.push_back("isAuthenticated");
    return authenticated;
  }
  core::Result<auth::User> currentUser(const core::Context&) override {
    calls.push_back("currentUser");
    return user;
  }
  core::Result<auth::UserAndToken> userAndToken(const core::Context&) override {
    calls.push_back("userAndToken");
    // The tunnel listing case expects its own wording when signed out, not this message. The
    // listing's error text is therefore produced by the handler from this failure.
    if (!authenticated) return core::fail("not authenticated — run 'vt login' first");
    // The user id is the same one userNamed sets, so every command sees a single consistent
    // account.
    return auth::UserAndToken{"11111111-1111-4111-8111-111111111111", "token"};
  }
  // Builds a fresh cache from resultSet on each call. A test changes what the commands see simply
  // by assigning JSON text before the run.
  core::Result<std::shared_ptr<const resources::ResourceCache>> resourceMirror(const core::Context&) override {
    calls.push_back("resourceMirror");
    auto cache = std::make_shared<resources::ResourceCache>();
    auto snapshot = resources::decodeSnapshotText(resultSet);
    // Text that does not decode as a snapshot becomes the call's error. The list test feeds
    // {"data":7} to reach this path.
    if (!snapshot) return core::fail(snapshot.error());
    // The decoded rows are loaded before the cache is handed out as a pointer to const.
    cache->replace(std::move(snapshot->rows));
    return std::shared_ptr<const resources::ResourceCache>(std::move(cache));
  }
  core::Result<resources::ManagerSession> resourceManager(const core::Context&) override {
    calls.push_back("resourceManager");
    // Always fails, so no case in this file can reach the resource manager.
    return core::fail("no resource manager in this test");
  }
  // The machine's own name cache stays out of a test.
  void rememberNames(const resources::CachedNames& names) override { remembered.push_back(names); }
  // Each set of names passed to rememberNames, kept in memory in call order.
  std::vector<resources::CachedNames> remembered;
};

// Sleeping only adds the duration to slept, so waits cost no real time and a test can read the
// total that was asked for.
class CountingClock final : public Clock {
 public:
  void sleepFor(std::chrono::milliseconds duration) override { slept += duration; }
  std::chrono::milliseconds slept{0};
};

// Keeps registered paths in a vector instead of acting on the disk. forget erases every equal
// entry with std::erase, and removeAll empties the list.
class ListedFiles final : public TemporaryFiles {
 public:
  void deleteOnInterrupt(const std::filesystem::path& path) override { listed.push_back(path); }
  void forget(const std::filesystem::path& path) override { std::erase(listed, path); }
  void removeAll() override { listed.clear(); }
  std::vector<std::filesystem::path> listed;
};

// One run's context over the fakes: colour off, JSON mode as asked.
struct Fixture {
  // JSON mode is set before any command runs. A --json flag on the command line can still switch
  // it on later, as one login test checks.
  explicit Fixture(bool json = false) { console.setJSONMode(json); }
  CapturedStreams streams;
  // Members are initialised in declaration order, so streams is already built when the console is
  // constructed over it.
  console::Console console{streams, false};
  FakePlatform platform;
  // The process's own: the resource model builds app addresses from them.
  core::ServiceSettings settings = core::serviceSettings();
  CountingClock clock;
  ListedFiles temporaryFiles;
  // Declared last so that every member it refers to is already constructed.
  CommandContext ctx{console, platform, settings, clock, temporaryFiles};

  // The command line run through the real tree bound to this context (no
  // pre-command hook: Execute attaches that); the error text or "ok".
  std::string run(const std::vector<std::string>& argv) {
    // The tree is built fresh for each run from this fixture's context, so its handlers reach this
    // fixture's fakes.
    auto root = buildCommandTree(ctx);
    auto ran = cli::execute(*root, argv);
    // Folds success and failure into one string, so a case compares either outcome with a single
    // EXPECT_EQ.
    return ran ? "ok" : ran.error().text();
  }
};

// The fixed id matches userAndToken's and the whoami expectations. The verified flag shows up in
// JSON output as "emailVerified": true.
auth::User userNamed(std::string email) {
  auth::User u;
  u.ID = "11111111-1111-4111-8111-111111111111";
  u.Email = std::move(email);
  u.EmailVerified = true;
  return u;
}

// ---- whoami ----------------------------------------------------------------

TEST(CommandsWhoami, PrintsTheLoginStateAsTextOrJSON) {
  struct Case {
    const char* name;
    bool json;
    bool authenticated;
    std::string email;
    std::string out;
  };
  // Signed-out cases print no user data, and JSON mode switches between a sentence and an object.
  // In the last case the control characters in the e-mail come out as escaped text.
  const Case cases[] = {
      {"signed out, text", false, false, "", "Not logged in. Run 'vt login' to get started.\n"},
      {"signed out, json", true, false, "", "{\n  \"status\": \"not_authenticated\"\n}\n"},
      {"signed in, text", false, true, "dev@example.com",
       "  \u2705  Logged in as dev@example.com\n   User ID: 11111111-1111-4111-8111-111111111111\n"},
      {"signed in, json", true, true, "dev@example.com",
       "{\n  \"email\": \"dev@example.com\",\n  \"emailVerified\": true,\n  \"status\": \"authenticated\",\n"
       "  \"userId\": \"11111111-1111-4111-8111-111111111111\"\n}\n"},
      // The auth service's words drive nothing on the terminal.
      {"hostile e-mail, text", false, true, "dev\x1b]0;owned\x07@example.com",
       "  \u2705  Logged in as dev\\x1b]0;owned\\a@example.com\n"
       "   User ID: 11111111-1111-4111-8111-111111111111\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.json);
    f.platform.authenticated = c.authenticated;
    // A user is set even in the signed-out cases, and the expected output still carries none of
    // it.
    f.platform.user = userNamed(c.email);
    ASSERT_TRUE(runWhoami(f.ctx, {}, {}));
    EXPECT_EQ(f.streams.out(), c.out);
    // No case writes to the error stream, signed in or not.
    EXPECT_EQ(f.streams.err(), "");
  }
}

// The lookup failure comes back with a "failed to get user: " prefix and nothing is printed. The
// recorded calls show the login check comes before the lookup.
TEST(CommandsWhoami, AFailedUserLookupIsTheCommandsError) {
  Fixture f;
  f.platform.authenticated = true;
  f.platform.user = core::fail("refresh token rejected");
  auto ran = runWhoami(f.ctx, {}, {});
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().text(), "failed to get user: refresh token rejected");
  EXPECT_EQ(f.streams.out(), "");
  EXPECT_EQ(f.platform.calls, (std::vector<std::string>{"isAuthenticated", "currentUser"}));
}

TEST(CommandsLogout, SaysSoOnlyOnceThePlatformHasSignedOut) {
  struct Case {
    const char* name;
    bool json;
    core::Result<void> signedOut;
    std::string result;
    std::string out;
  };
  // On a refusal the platform's error text becomes the command's error unchanged, and no success
  // line is written.
  const Case cases[] = {
      {"text", false, {}, "ok", "  \u2705  Logged out. See you soon!\n"},
      {"json", true, {}, "ok", "{\n  \"status\": \"logged_out\"\n}\n"},
      {"refused", false, core::fail("logout failed (HTTP 500): 'down'"), "logout failed (HTTP 500): 'down'", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.json);
    f.platform.signedOut = c.signedOut;
    auto ran = runLogout(f.ctx, {}, {});
    EXPECT_EQ(ran ? "ok" : ran.error().text(), c.result);
    EXPECT_EQ(f.streams.out(), c.out);
    // Each case makes exactly one platform call, the sign-out, whatever the mode or outcome.
    EXPECT_EQ(f.platform.calls, std::vector<std::string>{"signOut"});
  }
}

// ---- login: flags to options to the platform --------------------------------

TEST(CommandsLogin, FlagsAndStandardInputReachThePlatform) {
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    std::vector<std::string> typed;
    std::string result;
    std::vector<std::string> calls;
  };
  // The runs go through the real tree, so flag parsing happens first. Every failing case records
  // no platform call, so the checks on flag combinations, standard input and the e-mail all happen
  // before sign-in.
  const Case cases[] = {
      {"password from standard input",
       {"login", "-e", "dev@example.com", "--password-stdin"},
       {"s3cret"},
       "ok",
       {"signIn dev@example.com s3cret"}},
      {"both flags", {"login", "--email=dev@example.com", "--password", "pw"}, {}, "ok", {"signIn dev@example.com pw"}},
      {"stdin without e-mail",
       {"login", "--password-stdin"},
       {"s3cret"},
       "--password-stdin needs --email: standard input holds only the password",
       {}},
      {"stdin and --password",
       {"login", "-e", "dev@example.com", "-p", "pw", "--password-stdin"},
       {},
       "--password and --password-stdin cannot be used together",
       {}},
      {"empty first line",
       {"login", "-e", "dev@example.com", "--password-stdin"},
       {},
       "--password-stdin: no password on the first line of standard input",
       {}},
      {"bad e-mail", {"login", "-e", "nobody", "-p", "pw"}, {}, "invalid email address: nobody", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    // Lines are typed before the run because --password-stdin reads the first line while the
    // command executes.
    for (const auto& line : c.typed) f.streams.type(line);
    auth::Session session;
    session.User = userNamed("dev@example.com");
    // Every case gets a valid session, so only the command line and typed input decide the result.
    f.platform.session = session;
    EXPECT_EQ(f.run(c.argv), c.result);
    EXPECT_EQ(f.platform.calls, c.calls);
  }
}

TEST(CommandsLogin, ASignInPrintsWhoItIsForAndJSONModeFollowsTheFlag) {
  Fixture f;
  auth::Session session;
  session.User = userNamed("dev@example.com");
  f.platform.session = session;
  ASSERT_EQ(f.run({"login", "-e", "dev@example.com", "-p", "pw", "--json"}), "ok");
  // The --json flag turned JSON mode on, although this fixture started in text mode.
  EXPECT_TRUE(f.console.jsonMode());
  EXPECT_EQ(f.streams.out(),
            "{\n  \"email\": \"dev@example.com\",\n  \"status\": \"logged_in\",\n"
            "  \"userId\": \"11111111-1111-4111-8111-111111111111\"\n}\n");
}

// ---- flag errors -------------------------------------------------------------

TEST(CommandsFlags, ABadCommandLineFailsBeforeTheHandler) {
  struct Case {
    std::vector<std::string> argv;
    std::string error;
  };
  // Each line breaks one parser rule: an unknown flag, a non-number for an integer flag, a
  // non-boolean for a boolean flag, and too many positional arguments.
  const Case cases[] = {
      {{"deploy", "--nmae", "web"}, "unknown flag: --nmae"},
      {{"tunnel", "start", "api", "--port", "eighty"},
       "invalid argument \"eighty\" for \"-p, --port\" flag: strconv.ParseInt: parsing \"eighty\": invalid syntax"},
      {{"whoami", "--json=maybe"},
       "invalid argument \"maybe\" for \"--json\" flag: strconv.ParseBool: parsing \"maybe\": invalid syntax"},
      {{"logs", "a", "b"}, "accepts at most 1 arg(s), received 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv.front());
    Fixture f;
    EXPECT_EQ(f.run(c.argv), c.error);
    // No platform call and no output together show that the handler never ran.
    EXPECT_EQ(f.platform.calls, std::vector<std::string>{});
    EXPECT_EQ(f.streams.out(), "");
  }
}

TEST(CommandsTree, EveryBindingOfTheRealTreeNamesAFlagItHas) {
  Fixture f;
  // Building the tree is the whole check: it must complete without throwing.
  EXPECT_NO_THROW((void)buildCommandTree(f.ctx));
}

// The pre-command hook asks the command whether it stays offline: deploy
// says so for a dry run only, and no other command claims it.
TEST(CommandsTree, OnlyADryRunDeclaresItselfOffline) {
  struct Case {
    std::vector<std::string> argv;
    bool offline;
  };
  // The --dry-run=false case shows that the flag's value decides, not its mere presence.
  const Case cases[] = {
      {{"deploy", "--dry-run"}, true},
      {{"deploy", "--dry-run=false"}, false},
      {{"deploy", "./app"}, false},
      {{"list", "apps"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv.back());
    Fixture f;
    auto root = buildCommandTree(f.ctx);
    // Resolves the command line to its command and flags without going through execute.
    auto inv = cli::resolve(*root, c.argv);
    ASSERT_TRUE(inv);
    const cli::Command& cmd = *inv->command;
    // A command with no offline callback counts as online. The && keeps an empty callback from
    // being called.
    EXPECT_EQ(cmd.offline && cmd.offline(cmd), c.offline);
  }
}

// ---- list ---------------------------------------------------------------------

constexpr const char* kUser = "11111111-1111-4111-8111-111111111111";
// Distinct ids, so each row is found by its own id. The app's values name kProjectId, which ties
// the app to project shop.
constexpr const char* kAppId = "22222222-2222-4222-8222-222222222222";
constexpr const char* kProjectId = "33333333-3333-4333-8333-333333333333";
constexpr const char* kIntegrationId = "44444444-4444-4444-8444-444444444444";

// Builds one row of the result set as JSON text. values is spliced in raw, so callers pass a JSON
// object. The fixed timestamps let info output be predicted exactly.
std::string row(const std::string& id, const std::string& chart, const std::string& status, const std::string& values) {
  return R"({"id":")" + id + R"(","user_id":")" + kUser + R"(","chart_name":")" + chart +
         R"(","chart_version":"0.0","status":")" + status +
         R"(","message":null,"created_at":"2024-01-01T00:00:00Z","updated_at":"2024-01-02T00:00:00Z",)"
         R"("deleted":false,"values":)" +
         values + "}";
}

// Wraps rows in the same envelope as the fake's default, with commas between them. Two rows r1 and
// r2 give "[r1,r2]", and an empty vector gives "[]".
std::string resultSet(const std::vector<std::string>& rows) {
  std::string text = R"({"data":{"vantora_cloud_resources":[)";
  for (std::size_t i = 0; i < rows.size(); ++i) text += (i ? "," : "") + rows[i];
  return text + "]}}";
}

// One row of each kind list tells apart. The integration has no name value, and the list output
// shows it named after its provider.
const std::string kShop = resultSet({
    row(kAppId, "vantora-app", "synced", std::string(R"({"name":"web","projectId":")") + kProjectId + R"("})"),
    row(kProjectId, "vantora-project", "deploying", R"({"name":"shop"})"),
    row(kIntegrationId, "vantora-credential", "synced", R"({"provider":"github","type":"git"})"),
});

// The expected address comes from the same AddAddress builder the commands use, with the process's
// settings, so no domain is hard-coded here.
std::string appURL() { return resources::AppAddress("web", *core::Uuid::parse(kAppId)); }

TEST(CommandsList, WritesTheSelectedRowsAsOneJSONList) {
  // Only the app entry carries a url field; the project and integration entries have none.
  const std::string app = std::string("  {\n    \"name\": \"web\",\n    \"id\": \"") + kAppId +
                          "\",\n    \"type\": \"app\",\n    \"status\": \"synced\",\n    \"url\": \"" + appURL() +
                          "\"\n  }";
  const std::string project = std::string("  {\n    \"name\": \"shop\",\n    \"id\": \"") + kProjectId +
                              "\",\n    \"type\": \"project\",\n    \"status\": \"deploying\"\n  }";
  const std::string integration = std::string("  {\n    \"name\": \"github\",\n    \"id\": \"") + kIntegrationId +
                                  "\",\n    \"type\": \"integration\",\n    \"status\": \"synced\"\n  }";
  struct Case {
    const char* name;
    std::string resultSet;
    Args args;
    std::string out;
  };
  // Plural and singular kind words both select. A kind with no rows, or an unrecognised word,
  // gives "[]" rather than an error. With no argument, the order is app, project, integration.
  const Case cases[] = {
      {"everything, in kind order", kShop, {}, "[\n" + app + ",\n" + project + ",\n" + integration + "\n]\n"},
      {"apps only", kShop, {"apps"}, "[\n" + app + "\n]\n"},
      {"singular word", kShop, {"project"}, "[\n" + project + "\n]\n"},
      {"nothing of the kind", resultSet({}), {"integrations"}, "[]\n"},
      {"unknown word selects nothing", kShop, {"servers"}, "[]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(true);
    f.platform.resultSet = c.resultSet;
    ASSERT_TRUE(runList(f.ctx, {}, c.args));
    EXPECT_EQ(f.streams.out(), c.out);
    // Only the mirror is consulted; listing makes no login call of its own.
    EXPECT_EQ(f.platform.calls, std::vector<std::string>{"resourceMirror"});
  }
}

TEST(CommandsList, TextRowsEscapeThePlatformsWordsAndAnEmptyListSaysSo) {
  Fixture f;
  // The status holds an escape character in JSON form and the name a bell character. The expected
  // text shows both written as escaped text.
  f.platform.resultSet = resultSet({
      row(kProjectId, "vantora-project", "bad\\u001b[2J", R"({"name":"shop\u0007"})"),
  });
  ASSERT_TRUE(runList(f.ctx, {}, {"projects"}));
  // The name column is padded with spaces, which is why the line has trailing blanks.
  EXPECT_EQ(f.streams.out(), "\nYour projects\n\n  [proj]bad\\x1b[2Jshop\\a                   \n\n");

  // A second fixture keeps the default empty result set, which reaches the empty-list hint in text
  // mode.
  Fixture empty;
  ASSERT_TRUE(runList(empty.ctx, {}, {"apps"}));
  EXPECT_EQ(empty.streams.out(), "No apps found.\n  \U0001F4A1 Deploy your first app: vt deploy\n");
}

TEST(CommandsList, AMirrorThatCannotBeHadIsTheCommandsError) {
  Fixture f(true);
  // This text has no resources array, so decoding fails in the fake and list returns that failure
  // with nothing printed.
  f.platform.resultSet = R"({"data":7})";
  auto ran = runList(f.ctx, {}, {});
  ASSERT_FALSE(ran);
  EXPECT_EQ(f.streams.out(), "");
}

// ---- info and open ------------------------------------------------------------

TEST(CommandsInfo, FindsAnAppOrProjectByNameOrId) {
  struct Case {
    const char* name;
    bool project;
    std::string id;
    Args args;
    std::string result;
    std::string out;
  };
  const std::string appText = std::string("\nvantora-app\n  ID:         ") + kAppId +
                              "\n  Status:     synced\n  Created:    2024-01-01T00:00:00Z\n"
                              "  Updated:    2024-01-02T00:00:00Z\n  Name:       web\n\n";
  // A project's name looked up as an app is not found, so the project option narrows the search.
  // An id that is not a UUID is rejected with the parser's message.
  const Case cases[] = {
      {"app by name", false, "", {"web"}, "ok", appText},
      {"project by name",
       true,
       "",
       {"shop"},
       "ok",
       std::string("\nvantora-project\n  ID:         ") + kProjectId +
           "\n  Status:     deploying\n  Created:    2024-01-01T00:00:00Z\n"
           "  Updated:    2024-01-02T00:00:00Z\n  Name:       shop\n\n"},
      {"a project is no app", false, "", {"shop"}, "app 'shop' not found \u2014 deploy it first with 'vt deploy'", ""},
      {"bad id", false, "not-a-uuid", {}, "invalid UUID: invalid UUID length: 10", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.platform.resultSet = kShop;
    // Options are filled in directly, skipping flag parsing, so the handler is exercised on its
    // own.
    InfoOptions options;
    options.project = c.project;
    options.id = c.id;
    auto ran = runInfo(f.ctx, options, c.args);
    EXPECT_EQ(ran ? "ok" : ran.error().text(), c.result);
    EXPECT_EQ(f.streams.out(), c.out);
  }
}

TEST(CommandsOpen, GivesOnlyTheAddressVtBuildsForAnApp) {
  struct Case {
    const char* name;
    Args args;
    std::string result;
    std::string out;
  };
  // In JSON mode the address is written as an object with a url field. An unknown name gives the
  // same not-found error that info gives.
  const Case cases[] = {
      {"app", {"web"}, "ok", "{\n  \"url\": \"" + appURL() + "\"\n}\n"},
      {"unknown", {"api"}, "app 'api' not found \u2014 deploy it first with 'vt deploy'", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(true);
    f.platform.resultSet = kShop;
    auto ran = runOpen(f.ctx, {}, c.args);
    EXPECT_EQ(ran ? "ok" : ran.error().text(), c.result);
    EXPECT_EQ(f.streams.out(), c.out);
  }
}

// The address is checked against the run's hosting domain: one that is no
// host name opens nothing.
TEST(CommandsOpen, ADomainThatIsNoHostNameOpensNothing) {
  Fixture f(true);
  // A value with a slash and a question mark is no host name, so the address built from it is
  // refused.
  f.settings.hostingDomain = "evil.test/path?";
  f.platform.resultSet = kShop;
  auto ran = runOpen(f.ctx, {}, {"web"});
  ASSERT_FALSE(ran);
  // rfind from position 0 checks the prefix only, since the reason that follows comes from the
  // address check. On failure the full text is streamed into the message.
  EXPECT_EQ(ran.error().text().rfind("app 'web' has no address to open: ", 0), 0u) << ran.error().text();
  EXPECT_EQ(f.streams.out(), "");
}

// ---- tunnel list ------------------------------------------------------------------

TEST(CommandsTunnel, ListingNeedsALogin) {
  struct Case {
    const char* name;
    bool json;
    bool authenticated;
    std::string result;
    std::string out;
  };
  // Signed out, the failure from userAndToken becomes the authentication-required error. Signed in
  // with no tunnels, the result is a hint in text mode or an empty array in JSON mode.
  const Case cases[] = {
      {"signed out", false, false, "authentication required \u2014 run 'vt login' first", ""},
      {"text", false, true, "ok", "No active tunnels.\n  \U0001F4A1 Start one: vt tunnel start <name> --port <port>\n"},
      {"json", true, true, "ok", "[]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.json);
    f.platform.authenticated = c.authenticated;
    auto ran = runTunnelList(f.ctx, {}, {});
    EXPECT_EQ(ran ? "ok" : ran.error().text(), c.result);
    EXPECT_EQ(f.streams.out(), c.out);
    // Exactly one platform call is made in every case, signed in or not.
    EXPECT_EQ(f.platform.calls, std::vector<std::string>{"userAndToken"});
  }
}

// ---- config (the current directory's .vt.json) ---------------------------------

class CommandsConfig : public ::testing::Test {
 protected:
  // Config commands read .vt.json from the current directory. Each test therefore saves the
  // current path, then moves into a fresh temporary directory.
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  // The current path is process-wide. Without restoring it, later tests would run inside this
  // test's directory.
  void TearDown() override { std::filesystem::current_path(previous_); }
  // Binary mode keeps the bytes exactly as given, so readConfig can be compared with kConfig byte
  // for byte.
  void writeConfig(const std::string& text) { std::ofstream(dir_.path() / ".vt.json", std::ios::binary) << text; }
  [[nodiscard]] std::string readConfig() const {
    std::ifstream in(dir_.path() / ".vt.json", std::ios::binary);
    // Reads the whole file into one string.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  testing::TempDir dir_;
  std::filesystem::path previous_;
};

// One record holding every setting that the text view prints.
constexpr const char* kConfig = R"({"app":"web","project":"shop","port":8080,"resourceTier":"t2","env":{"A":"1"},)"
                                R"("publicAccess":{"enabled":true,"domain":"api.example.com"}})";

TEST_F(CommandsConfig, ShowPrintsTheRecordAsTextOrJSON) {
  struct Case {
    bool json;
    std::string out;
  };
  // The JSON view has id fields the file never held, and it orders keys differently from the file.
  const Case cases[] = {
      {false,
       "\nApp Configuration: web\n\n"
       "  Project:    shop\n"
       "  Port:       8080\n"
       "  Tier:       t2\n"
       "  Public:     on\n"
       "  Domain:     api.example.com\n"
       "  Env Vars:   \n"
       "    A=1\n"
       "\n"
       "  \u26A0\uFE0F  CRITICAL: Make sure your app listens on port 8080 \u2014 wrong port = broken deploy!\n"
       "  \u26A0\uFE0F  CRITICAL: Review your Dockerfile \u2014 the auto-generated one is a best guess.\n"
       "  \U0001F4A1 Change port:   vt config set port <num>\n"
       "  \U0001F4A1 Edit settings: vt config set tier t2\n"
       "  \U0001F4A1 Push changes:  vt config sync\n"},
      {true,
       "{\n  \"app\": \"web\",\n  \"project\": \"shop\",\n"
       "  \"_app_id\": \"00000000-0000-0000-0000-000000000000\",\n"
       "  \"_project_id\": \"00000000-0000-0000-0000-000000000000\",\n"
       "  \"port\": 8080,\n"
       "  \"publicAccess\": {\n    \"enabled\": true,\n    \"domain\": \"api.example.com\"\n  },\n"
       "  \"env\": {\n    \"A\": \"1\"\n  },\n"
       "  \"resourceTier\": \"t2\"\n}\n"},
  };
  // Written once, before both cases read it.
  writeConfig(kConfig);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json ? "json" : "text");
    Fixture f(c.json);
    ASSERT_TRUE(runConfigShow(f.ctx, {}, {}));
    EXPECT_EQ(f.streams.out(), c.out);
  }
}

TEST_F(CommandsConfig, SetChangesOneValueAndRefusesABadOne) {
  struct Case {
    Args args;
    std::string result;  // "ok" or the error
    std::string out;
  };
  // "T3" is stored and reported as t3. A port above 65535 is refused. An unknown setting lists the
  // valid ones. An env entry without KEY=VALUE gives the usage line.
  const Case cases[] = {
      {{"tier", "T3"},
       "ok",
       "  \u2705  Tier set to t3\n  \U0001F4A1 Run 'vt config sync' to push changes to the server\n"},
      {{"port", "70000"}, "invalid port 70000 \u2014 must be between 1 and 65535", ""},
      {{"colour", "red"}, "unknown setting 'colour' \u2014 valid settings: tier, public, domain, port, env", ""},
      {{"env"}, "usage: vt config set env KEY=VALUE", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    // Rewritten for each case, so a value set by an earlier case cannot change where the next one
    // starts.
    writeConfig(kConfig);
    Fixture f;
    auto ran = runConfigSet(f.ctx, {}, c.args);
    EXPECT_EQ(ran ? "ok" : ran.error().text(), c.result);
    EXPECT_EQ(f.streams.out(), c.out);
    // A refused value leaves the file as it was.
    if (!ran) {
      // A refused change leaves the file byte-identical to what was written.
      EXPECT_EQ(readConfig(), kConfig);
    }
  }
}

TEST_F(CommandsConfig, ShowWithoutARecordSaysHowToMakeOne) {
  // No writeConfig here, so the fresh directory has no .vt.json at all.
  Fixture f;
  auto ran = runConfigShow(f.ctx, {}, {});
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().text(), "no .vt.json found in current directory — run 'vt deploy' first");
  EXPECT_EQ(f.streams.out(), "");
}

}  // namespace
}  // namespace vt::commands
