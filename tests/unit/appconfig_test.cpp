/*
 * Tests for the project's .vt.json record. They cover the strict reader loadConfigFile, the deploy
 * reader loadOrCreateConfig, normalizeConfigJSON for legacy boolean forms, saveConfig's exact
 * layout and file mode, validateLocalConfig's order of checks, and aiKeyFor. Most tests use the
 * ProjectDir fixture, which writes raw text to configPath of a temporary directory and reloads it,
 * so table cases overwrite the same file one after another. Error texts are compared whole, so
 * these tests fix their wording.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "appconfig/local_config.h"
#include "core/files.h"
#include "core/native_files.h"
#include "json/encode.h"
#include "json/parse.h"
#include "temp_dir.h"
#include "test_platform.h"

namespace vt::appconfig {
namespace {

namespace fs = std::filesystem;

// aiKeyFor prefers the flag's key over VT_AI_KEY, and noAI yields an empty key even when both are
// set.
TEST(AIKey, FlagOverEnvironmentAndNoneWithNoAI) {
  const vt::testing::EnvVar key("VT_AI_KEY", "from-env");
  DeployOverrides f;
  EXPECT_EQ(aiKeyFor(f), "from-env");
  f.aiKey = "from-flag";
  EXPECT_EQ(aiKeyFor(f), "from-flag");
  f.noAI = true;
  EXPECT_EQ(aiKeyFor(f), "");
}

// A fresh project directory per test, removed afterwards.
class ProjectDir : public ::testing::Test {
 protected:
  // Writes to the record's path inside dir_, so pointing dir_ elsewhere moves every later read and
  // write.
  void writeConfig(const std::string& text) const { writeFile(configPath(dir_), text); }
  static void writeFile(const fs::path& path, const std::string& text) {
    // Binary mode keeps the bytes exact, so \r\n in a case reaches the parser unchanged.
    std::ofstream(path, std::ios::binary) << text;
  }
  // Strict reader only; the deploy-side reads call loadOrCreateConfig directly.
  [[nodiscard]] core::Result<LocalConfig> load() const { return loadConfigFile(configPath(dir_)); }

  vt::testing::TempDir tmp_;
  // Declaration order matters: tmp_ must be built before root_ reads its path. dir_ starts at the
  // root, and a test may point it at a subdirectory.
  fs::path root_ = tmp_.path();
  fs::path dir_ = root_;
};

// Expected IDs for loaded records; the letter-case test writes kAppId in upper case and still
// expects it to compare equal.
const core::Uuid kAppId = core::Uuid::parse("6f1c2d3e-4a5b-4c6d-8e7f-901234567890").value();
const core::Uuid kProjectId = core::Uuid::parse("0a0b0c0d-0e0f-4011-8213-141516171819").value();

// Older clients wrote "env" and "publicAccess" as bare booleans; however the
// file spaces them, both readers take them as the objects they stand for.
TEST_F(ProjectDir, LegacyFormsReadWhateverTheWhiteSpace) {
  struct Case {
    std::string members;  // after "app"
    bool enabled;
    std::string domain = "";
  };
  // A bare env boolean, true or false, reads as an empty map, and with no publicAccess given,
  // enabled defaults to true. A later publicAccess object merges into an earlier bare false,
  // keeping enabled false and adding the domain. Members inside the nested x object do not count.
  const std::vector<Case> cases = {
      {R"("env": true)", true},
      {R"("env": false)", true},
      {R"("env":true)", true},
      {R"("env":false)", true},
      {R"("publicAccess": true)", true},
      {R"("publicAccess": false)", false},
      {R"("publicAccess":true)", true},
      {R"("publicAccess":false)", false},
      {R"("env":  true)", true},
      {"\"publicAccess\":  false", false},
      {"\"publicAccess\":\n  false,\n  \"env\":\ttrue", false},
      {"\"publicAccess\" :\tfalse , \"env\"\r\n:\r\nfalse", false},
      {R"("publicAccess": false, "publicAccess": {"domain": "d.example.com"})", false, "d.example.com"},
      {R"("env":true,"x":{"env":false,"publicAccess":false})", true},
  };
  for (const auto& c : cases) {
    // Members follow "app":"a", e.g. {"app":"a","env":true}.
    const std::string text = R"({"app":"a",)" + c.members + "}";
    SCOPED_TRACE(text);
    writeConfig(text);
    auto strict = load();
    if (strict.has_value()) {  // every row checked, also after a failing one
      EXPECT_EQ(strict->publicAccess, (PublicAccessCfg{c.enabled, c.domain}));
      EXPECT_EQ(strict->env, (std::map<std::string, std::string>{}));
    } else {
      ADD_FAILURE() << strict.error().text();
    }

    // The same file goes through the deploy reader: created being false shows the file was
    // accepted rather than replaced by a fresh record.
    DeployOverrides flags;
    flags.noAI = true;
    const LoadedConfig deploy = loadOrCreateConfig(flags, dir_);
    EXPECT_FALSE(deploy.created);
    EXPECT_EQ(deploy.config.appName, "a");
    EXPECT_EQ(deploy.config.publicAccess, (PublicAccessCfg{c.enabled, c.domain}));
  }
}

TEST(AppConfigNormalize, RewritesTopLevelBareBooleansOnly) {
  // Only top-level lowercase env and publicAccess with boolean values are rewritten, env to {} and
  // publicAccess to {"enabled": b}. Other letter cases, non-boolean values, nested keys and
  // non-object documents pass through unchanged, which is why the strict reader still refuses
  // "ENV": true.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"env":true,"publicAccess":false})", R"({"env":{},"publicAccess":{"enabled":false}})"},
      {R"({"publicAccess":true,"x":{"env":false}})", R"({"publicAccess":{"enabled":true},"x":{"env":false}})"},
      {R"({"env":{"A":"1"},"publicAccess":{"enabled":true}})", R"({"env":{"A":"1"},"publicAccess":{"enabled":true}})"},
      {R"({"ENV":true,"PublicAccess":false})", R"({"ENV":true,"PublicAccess":false})"},
      {R"({"env":"true","publicAccess":1})", R"({"env":"true","publicAccess":1})"},
      {R"([true])", R"([true])"},
  };
  for (const auto& [in, want] : cases) {
    // parseRecord accepts the array document too; value() assumes every input parses.
    json::Value doc = json::parseRecord(in).value();
    normalizeConfigJSON(doc);
    EXPECT_EQ(json::encode(doc), want) << in;
  }
}

// A deploy reads the user's spaced legacy value and writes it back as the
// object it stands for, instead of starting over with the defaults.
TEST_F(ProjectDir, DeployKeepsASpacedLegacyValueAndTheAppIdentity) {
  writeConfig(
      "{\n  \"app\": \"shop\",\n  \"_app_id\": \"6f1c2d3e-4a5b-4c6d-8e7f-901234567890\",\n"
      "  \"publicAccess\":  false,\n  \"env\":\ttrue\n}");
  DeployOverrides flags;
  flags.noAI = true;
  const LoadedConfig loaded = loadOrCreateConfig(flags, dir_);
  EXPECT_FALSE(loaded.created);
  EXPECT_EQ(loaded.config.appId, kAppId);
  // Saving after the deploy read shows that the legacy value is carried over, not reset to
  // defaults.
  ASSERT_TRUE(saveConfig(dir_, loaded.config).has_value());

  auto reread = load();
  ASSERT_TRUE(reread.has_value()) << reread.error().text();
  EXPECT_EQ(reread->appName, "shop");
  EXPECT_EQ(reread->appId, kAppId);
  EXPECT_EQ(reread->publicAccess, (PublicAccessCfg{false, ""}));
  // Checks the raw text, so the boolean form must not be written back.
  EXPECT_NE(core::readFile(configPath(dir_)).value().find("\"enabled\": false"), std::string::npos);
}

TEST_F(ProjectDir, LegacyFormsAndMissingKeysReadWithDefaults) {
  struct Case {
    std::string text;
    PublicAccessCfg publicAccess;
  };
  // A missing or null publicAccess reads as enabled with no domain. env always comes back present
  // and empty, whatever its legacy or null form.
  const std::vector<Case> cases = {
      {R"({"app":"a","publicAccess": true,"env": false})", {true, ""}},
      {R"({"app":"a","publicAccess":false,"env":true})", {false, ""}},
      {R"({"app":"a"})", {true, ""}},
      {R"({"app":"a","publicAccess":null,"env":null})", {true, ""}},
  };
  for (const auto& c : cases) {
    writeConfig(c.text);
    auto cfg = load();
    ASSERT_TRUE(cfg.has_value()) << c.text << ": " << cfg.error().text();
    ASSERT_TRUE(cfg->publicAccess.has_value());
    EXPECT_EQ(*cfg->publicAccess, c.publicAccess) << c.text;
    ASSERT_TRUE(cfg->env.has_value());
    EXPECT_TRUE(cfg->env->empty());
  }
}

TEST_F(ProjectDir, KeysMatchIgnoringLetterCaseAndUnknownKeysAreIgnored) {
  // Every key uses a different letter case, the _APP_ID UUID is upper case, and extra is unknown.
  // All of it still loads, with the env keys ordered by std::map.
  writeConfig(R"({"APP":"shop","Project":"store","_APP_ID":"6F1C2D3E-4A5B-4C6D-8E7F-901234567890",
    "_project_id":"0a0b0c0d-0e0f-4011-8213-141516171819","PORT":3000,
    "PublicAccess":{"ENABLED":false,"Domain":"shop.example.com"},"ENV":{"B":"2","A":"1"},
    "ResourceTier":"t2","_Detected":"nodejs","extra":[1,2,3]})");
  auto cfg = load();
  ASSERT_TRUE(cfg.has_value()) << cfg.error().text();
  LocalConfig want;
  want.appName = "shop";
  want.project = "store";
  want.appId = kAppId;
  want.projectId = kProjectId;
  want.port = 3000;
  want.publicAccess = PublicAccessCfg{false, "shop.example.com"};
  want.env = std::map<std::string, std::string>{{"A", "1"}, {"B", "2"}};
  want.tier = "t2";
  want.detectedType = "nodejs";
  EXPECT_EQ(*cfg, want);
}

TEST_F(ProjectDir, RepeatedKeysDecodeAsGoDecodesThem) {
  // The members that reach one field apply in file order: the later wins,
  // and objects for publicAccess or env merge.
  struct Case {
    std::string text;
    std::function<void(LocalConfig&)> want;  // applied to the defaults of a loaded {"app":"a"}
  };
  // Each case sets the same field through different letter cases. -0 is accepted as port 0. A null
  // env clears earlier members, so only later ones count, and a null publicAccess after an object
  // leaves the defaults.
  const std::vector<Case> cases = {
      {R"({"app":"x","APP":"a"})", [](LocalConfig&) {}},
      {R"({"APP":"x","app":"y","App":"a"})", [](LocalConfig&) {}},
      {R"({"app":"a","port":8080,"PORT":-0})", [](LocalConfig& c) { c.port = 0; }},
      {R"({"app":"a","port":-0})", [](LocalConfig& c) { c.port = 0; }},
      {R"({"app":"a","port":1,"port":2})", [](LocalConfig& c) { c.port = 2; }},
      {R"({"app":"a","env":{"A":"1","B":"2"},"ENV":{"B":"3"},"env":{"C":"4"}})",
       [](LocalConfig& c) {
         c.env = std::map<std::string, std::string>{{"A", "1"}, {"B", "3"}, {"C", "4"}};
       }},
      {R"({"app":"a","env":{"A":"1"},"Env":null,"env":{"B":"2"}})",
       [](LocalConfig& c) {
         c.env = std::map<std::string, std::string>{{"B", "2"}};
       }},
      {R"({"app":"a","publicAccess":{"enabled":false},"PUBLICACCESS":{"domain":"d.example.com"}})",
       [](LocalConfig& c) {
         c.publicAccess = PublicAccessCfg{false, "d.example.com"};
       }},
      {R"({"app":"a","publicAccess":{"enabled":false},"publicAccess":null})", [](LocalConfig&) {}},
      {R"({"app":"a","_app_id":"00000000-0000-4000-8000-000000000000","_APP_ID":"6f1c2d3e-4a5b-4c6d-8e7f-901234567890"})",
       [](LocalConfig& c) { c.appId = kAppId; }},
  };
  for (const auto& c : cases) {
    writeConfig(c.text);
    auto cfg = load();
    ASSERT_TRUE(cfg.has_value()) << c.text << ": " << cfg.error().text();
    // The expectation starts from a loaded {"app":"a"}, so the defaults come from the reader
    // rather than being repeated here.
    writeConfig(R"({"app":"a"})");
    LocalConfig want = *load();
    c.want(want);
    EXPECT_EQ(*cfg, want) << c.text;
  }

  // Go refuses these for an integer, in whichever member they come.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {R"({"app":"a","port":80.9})", "number 80.9"},
      {R"({"app":"a","port":8e3,"PORT":80})", "number 8000"},
      {R"({"app":"a","port":-0.0})", "number -0"},
      {R"({"app":"a","port":80,"Port":"80"})", "string"},
  };
  for (const auto& [text, kind] : refused) {
    writeConfig(text);
    auto cfg = load();
    ASSERT_FALSE(cfg.has_value()) << text;
    EXPECT_EQ(cfg.error().text(),
              "invalid .vt.json: json: cannot unmarshal " + kind + " into Go struct field .port of type int");
  }
}

TEST_F(ProjectDir, StrictReaderErrors) {
  // Nothing has been written yet in the fresh directory, so this checks the missing-file message.
  EXPECT_EQ(load().error().text(), "no .vt.json found in current directory — run 'vt deploy' first");

  struct Case {
    std::string text;
    std::string error;
  };
  // A null document and one without app both fail on the missing app name, not on decoding; UUID
  // errors report the string's length.
  const std::vector<Case> cases = {
      {R"({"app":"a","_app_id":""})", "invalid .vt.json: invalid UUID length: 0"},
      {R"({"app":"a","_project_id":"not-a-uuid"})", "invalid .vt.json: invalid UUID length: 10"},
      {R"({"app":"a","_app_id":5})",
       "invalid .vt.json: json: cannot unmarshal number into Go struct field ._app_id of type uuid.UUID"},
      {R"({"app":"a","port":"80"})",
       "invalid .vt.json: json: cannot unmarshal string into Go struct field .port of type int"},
      {R"({"app":"a","env":{"K":1}})",
       "invalid .vt.json: json: cannot unmarshal number into Go struct field .env of type string"},
      {R"({"app":"a","ENV":  true})",
       "invalid .vt.json: json: cannot unmarshal bool into Go struct field .env of type map[string]string"},
      {R"([1])", "invalid .vt.json: json: cannot unmarshal array into Go value of type LocalConfig"},
      {R"({"project":"p"})", "invalid config: missing app name — run 'vt deploy' first"},
      {R"(null)", "invalid config: missing app name — run 'vt deploy' first"},
  };
  for (const auto& c : cases) {
    writeConfig(c.text);
    auto cfg = load();
    ASSERT_FALSE(cfg.has_value()) << c.text;
    EXPECT_EQ(cfg.error().text(), c.error) << c.text;
  }

  writeConfig(R"({"app": )");
  auto truncated = load();
  ASSERT_FALSE(truncated.has_value());
  // Only the prefix is pinned, leaving the parser's wording after it free.
  EXPECT_EQ(truncated.error().text().rfind("invalid .vt.json: ", 0), 0u) << truncated.error().text();
}

TEST_F(ProjectDir, SavedFileHasTheExactFormat) {
  LocalConfig cfg;
  cfg.appName = "shop<&>";
  cfg.project = "store";
  cfg.appId = kAppId;
  cfg.port = 8080;
  cfg.publicAccess = PublicAccessCfg{true, ""};
  // The keys are given unsorted here; the file lists them in byte order, so upper-case A_KEY and Z
  // come before b_KEY.
  cfg.env = std::map<std::string, std::string>{{"b_KEY", "x"}, {"A_KEY", "postgres://u:p@h/db?a=1&b=2"}, {"Z", ""}};
  cfg.tier = "t1";
  cfg.detectedType = "go";
  ASSERT_TRUE(saveConfig(dir_, cfg).has_value());

  // Two-space indent, fields in a fixed order, the default projectId still written out, and no
  // trailing newline.
  const std::string want =
      "{\n"
      "  \"app\": \"shop\\u003c\\u0026\\u003e\",\n"
      "  \"project\": \"store\",\n"
      "  \"_app_id\": \"6f1c2d3e-4a5b-4c6d-8e7f-901234567890\",\n"
      "  \"_project_id\": \"00000000-0000-0000-0000-000000000000\",\n"
      "  \"port\": 8080,\n"
      "  \"publicAccess\": {\n"
      "    \"enabled\": true,\n"
      "    \"domain\": \"\"\n"
      "  },\n"
      "  \"env\": {\n"
      "    \"A_KEY\": \"postgres://u:p@h/db?a=1\\u0026b=2\",\n"
      "    \"Z\": \"\",\n"
      "    \"b_KEY\": \"x\"\n"
      "  },\n"
      "  \"resourceTier\": \"t1\",\n"
      "  \"_detected\": \"go\"\n"
      "}";
  EXPECT_EQ(core::readFile(configPath(dir_)).value(), want);

  // Only the permission bits are compared.
  EXPECT_EQ(vt::testing::modeOf(configPath(dir_)) & 0777, vt::testing::shownMode(0644));

  auto back = load();
  ASSERT_TRUE(back.has_value()) << back.error().text();
  // Reading the file back must give the same record, escapes and all.
  EXPECT_EQ(*back, cfg);
}

TEST_F(ProjectDir, OptionalKeysAreLeftOutAndExistingModeKept) {
  LocalConfig cfg;
  cfg.appName = "a";
  // An empty env map is left out just like an unset publicAccess, while project, both IDs, port
  // and tier are always written.
  cfg.env = std::map<std::string, std::string>{};
  writeConfig("{}");
  // The file already exists with mode 0600, which the save must keep instead of the 0644 a new
  // file gets.
  ASSERT_TRUE(core::native::changeMode(core::native::textOfPath(configPath(dir_)), 0600));
  ASSERT_TRUE(saveConfig(dir_, cfg).has_value());
  EXPECT_EQ(core::readFile(configPath(dir_)).value(),
            "{\n"
            "  \"app\": \"a\",\n"
            "  \"project\": \"\",\n"
            "  \"_app_id\": \"00000000-0000-0000-0000-000000000000\",\n"
            "  \"_project_id\": \"00000000-0000-0000-0000-000000000000\",\n"
            "  \"port\": 0,\n"
            "  \"resourceTier\": \"\"\n"
            "}");
  EXPECT_EQ(vt::testing::modeOf(configPath(dir_)) & 0777, vt::testing::shownMode(0600));
}

TEST(AppConfigValidate, ChecksRunInOrderAndStopAtTheFirst) {
  auto valid = [] {
    LocalConfig c;
    c.appName = "shop";
    c.project = "store";
    c.port = 8080;
    c.publicAccess = PublicAccessCfg{true, "api.example.com"};
    c.env = std::map<std::string, std::string>{{"DATABASE_URL", "x"}};
    c.tier = "t2";
    return c;
  };
  struct Case {
    std::string name;
    std::function<void(LocalConfig&)> change;
    std::string error;  // empty: valid
  };
  // Checks run in the order app, project, port, domain, tier, env, and each case breaks two fields
  // to show which error wins. Port 0, an empty tier, a missing env and an empty domain all pass.
  // The project name goes through the app-name check with a "project name error: " prefix.
  const std::vector<Case> cases = {
      {"valid", [](LocalConfig&) {}, ""},
      {"zero port, no tier, no env",
       [](LocalConfig& c) {
         c.port = 0;
         c.tier = "";
         c.env.reset();
       },
       ""},
      {"empty domain skipped", [](LocalConfig& c) { c.publicAccess->domain = ""; }, ""},
      {"bad app before bad project",
       [](LocalConfig& c) {
         c.appName = " ";
         c.project = "";
       },
       "app name cannot be empty"},
      {"empty project", [](LocalConfig& c) { c.project = ""; }, "project name error: app name cannot be empty"},
      {"bad project before bad port",
       [](LocalConfig& c) {
         c.project = "a b";
         c.port = -1;
       },
       "project name error: invalid app name 'a b' — use only letters, numbers, and hyphens (no spaces or slashes)"},
      {"bad port before bad domain",
       [](LocalConfig& c) {
         c.port = 70000;
         c.publicAccess->domain = "a..b";
       },
       "invalid port 70000 — must be between 1 and 65535"},
      {"bad domain before bad tier",
       [](LocalConfig& c) {
         c.publicAccess->domain = "-a.com";
         c.tier = "t9";
       },
       "invalid domain '-a.com' — must be a valid hostname like 'api.mydomain.com'"},
      {"bad tier before bad env",
       [](LocalConfig& c) {
         c.tier = "t9";
         (*c.env)["1X"] = "";
       },
       "invalid tier 't9' — must be t1, t2, or t3"},
      {"reserved env key", [](LocalConfig& c) { (*c.env)["vt_ai_key"] = "k"; },
       "security error: VT_AI_KEY is a local CLI credential and must not be deployed to the remote server"},
  };
  for (const auto& c : cases) {
    LocalConfig cfg = valid();
    c.change(cfg);
    auto r = validateLocalConfig(cfg);
    if (c.error.empty()) {
      EXPECT_TRUE(r.has_value()) << c.name << ": " << r.error().text();
    } else {
      ASSERT_FALSE(r.has_value()) << c.name;
      EXPECT_EQ(r.error().text(), c.error) << c.name;
    }
  }
}

TEST_F(ProjectDir, FreshRecordComesFromDirectoryNameDetectionAndFlags) {
  // The directory name becomes the app and project names after normalizing, e.g. "My_Project 2"
  // gives "my-project-2".
  dir_ = root_ / "My_Project 2";
  fs::create_directory(dir_);
  writeFile(dir_ / "Dockerfile", "FROM scratch\n");
  writeConfig(R"({"app":"old","_app_id":""})");  // undecodable: starts over

  DeployOverrides flags;
  flags.noAI = true;
  LoadedConfig loaded = loadOrCreateConfig(flags, dir_);
  EXPECT_TRUE(loaded.created);
  // Loading detects nothing: the port and the type wait for the deploy's detection.
  EXPECT_EQ(loaded.config.port, 0);
  EXPECT_EQ(loaded.config.detectedType, "");
  // adoptDetection fills the port and type from the Dockerfile detection; publicAccess and tier
  // come out at their fresh defaults.
  adoptDetection(loaded.config, flags, vt::detect::Analyze(dir_));
  LocalConfig want;
  want.appName = "my-project-2";
  want.project = "my-project-2";
  want.port = 8080;
  want.publicAccess = PublicAccessCfg{true, ""};
  want.tier = "t1";
  want.detectedType = "dockerfile";
  EXPECT_EQ(loaded.config, want);

  // On a fresh record, flags.name sets both the app and project names, and each other flag is
  // taken as given.
  flags.name = "api";
  flags.port = 9000;
  flags.publicAccess = false;
  flags.domain = "api.example.com";
  flags.tier = "t3";
  fs::remove(configPath(dir_));
  LoadedConfig named = loadOrCreateConfig(flags, dir_);
  EXPECT_TRUE(named.created);
  adoptDetection(named.config, flags, vt::detect::Analyze(dir_));  // --port wins over the detected one
  EXPECT_EQ(named.config.appName, "api");
  EXPECT_EQ(named.config.project, "api");
  EXPECT_EQ(named.config.port, 9000);
  EXPECT_EQ(named.config.publicAccess, (PublicAccessCfg{false, "api.example.com"}));
  EXPECT_EQ(named.config.tier, "t3");
  EXPECT_FALSE(fs::exists(configPath(dir_)));  // nothing written yet
}

TEST_F(ProjectDir, ExistingRecordTakesFlagOverridesExceptTier) {
  writeConfig(R"({"app":"shop","project":"store","port":3000,"resourceTier":"t1","env":{"A":"1"}})");
  DeployOverrides flags;
  flags.noAI = true;
  // For an existing record the port flag wins but the tier flag is ignored; values the file lacks
  // take defaults, such as public access enabled.
  flags.port = 8080;
  flags.tier = "t3";
  const LoadedConfig loaded = loadOrCreateConfig(flags, dir_);
  EXPECT_FALSE(loaded.created);
  EXPECT_EQ(loaded.config.appName, "shop");
  EXPECT_EQ(loaded.config.port, 8080);
  EXPECT_EQ(loaded.config.tier, "t1");
  EXPECT_EQ(loaded.config.publicAccess, (PublicAccessCfg{true, ""}));
  EXPECT_EQ(loaded.config.env, (std::map<std::string, std::string>{{"A", "1"}}));

  // --public counts only when given on the command line.
  flags.publicAccess = false;
  EXPECT_TRUE(loadOrCreateConfig(flags, dir_).config.publicAccess->enabled);
  // With publicGiven set, the public, project and domain flags all replace the file's values.
  flags.publicGiven = true;
  flags.project = "other";
  flags.domain = "x.example.com";
  const LocalConfig overridden = loadOrCreateConfig(flags, dir_).config;
  EXPECT_EQ(overridden.publicAccess, (PublicAccessCfg{false, "x.example.com"}));
  EXPECT_EQ(overridden.project, "other");
}

}  // namespace
}  // namespace vt::appconfig
