/*
 * Tests the interactive deployment wizard by feeding it canned answers through ScriptIo, which
 * serves a fixed text line by line and records every prompt in `out`, so each test can compare the
 * exact printed dialogue. The single-question helpers are checked first: defaults, refusal
 * messages, re-asking, and the error several of them return when input ends before a valid answer.
 * wizard::Run is then driven end to end on a TempDir project holding a Dockerfile, and the last
 * test checks how the summary box cuts long values.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "temp_dir.h"
#include "wizard/questions.h"
#include "wizard/wizard.h"

namespace vt::wizard {
namespace {

// A dialogue fed from a fixed text, the way piped standard input would be,
// recording everything the questions print.
class ScriptIo final : public Io {
 public:
  explicit ScriptIo(std::string input) : input_(std::move(input)) {}
  // Takes the text from pos_ up to the next '\n' and moves pos_ past it, or to the end when there
  // is none. It then strips trailing CR and LF, so "A\r\n" reads as "A". A last line without a
  // newline, such as "abc", is still returned. Past the end, every call returns "".
  std::string readLine() override {
    const auto nl = input_.find('\n', pos_);
    const auto end = nl == std::string::npos ? input_.size() : nl;
    std::string line = input_.substr(pos_, end - pos_);
    pos_ = nl == std::string::npos ? input_.size() : nl + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    return line;
  }
  // This is already true right after an unterminated last line is read, and before any read of
  // empty input. Tests such as RefusedLastAnswerFailsInsteadOfRepeating rely on that to see the
  // end at once.
  bool atEOF() override { return pos_ >= input_.size(); }
  void write(std::string_view text) override { out += text; }
  std::string out;

 private:
  std::string input_;
  std::size_t pos_ = 0;
};

// An empty answer yields the default. The "[app]" bracket appears only when there is a default.
// Spaces around a typed answer are trimmed.
TEST(WizardAskString, ShowsDefaultAndFallsBackToIt) {
  ScriptIo withDefault("\n");
  EXPECT_EQ(askString(withDefault, "Name", "app"), "app");
  EXPECT_EQ(withDefault.out, "Name [app]: ");

  ScriptIo noDefault("  typed  \n");
  EXPECT_EQ(askString(noDefault, "Name", ""), "typed");
  EXPECT_EQ(noDefault.out, "Name: ");
}

// "My App" (space) and "my_app" (underscore) are each refused, followed by the prompt again. The
// default "My_Dir" breaks the rule too, but it is still shown.
TEST(WizardAskName, RefusesUntilTheNameRuleHolds) {
  ScriptIo io("My App\nmy_app\nmy-app-2\n");
  auto name = askName(io, "What should we call this app?", "My_Dir");
  ASSERT_TRUE(name.has_value()) << name.error().text();
  EXPECT_EQ(*name, "my-app-2");
  const std::string refusal = "   ❌ Invalid name! Only lowercase letters, numbers, and hyphens (-) are allowed.\n";
  const std::string prompt = "What should we call this app? [My_Dir]: ";
  EXPECT_EQ(io.out, prompt + refusal + prompt + refusal + prompt);
}

// With no input, only the default remains, and it fails the rule. Instead of asking forever,
// askName returns an error that quotes the question.
TEST(WizardAskName, InvalidDefaultAtEndOfInputFailsNamingTheQuestion) {
  ScriptIo io("");
  auto name = askName(io, "What should we call this app?", "My_Dir");
  ASSERT_FALSE(name.has_value());
  EXPECT_EQ(name.error().text(), "no valid answer to \"What should we call this app?\": standard input ended");
}

// "API.Example.com" is refused for its capitals. The empty line that follows then takes the empty
// default.
TEST(WizardAskDomain, EmptyIsAcceptedUpperCaseIsNot) {
  ScriptIo io("API.Example.com\n\n");
  auto domain = askDomain(io, "Custom domain? (leave empty for auto-generated)", "");
  ASSERT_TRUE(domain.has_value());
  EXPECT_EQ(*domain, "");
  EXPECT_NE(io.out.find("   ❌ Invalid domain! Only lowercase letters, numbers, hyphens (-), and periods (.) are "
                        "allowed.\n"),
            std::string::npos);

  ScriptIo ok("api.example.com\n");
  EXPECT_EQ(askDomain(ok, "Custom domain?", "").value(), "api.example.com");
}

// Only the start of the output is compared, because an accepted answer prints nothing after the
// first prompt. "12abc" parses its leading 12, and a leading '+' is allowed. With a default of 0,
// no bracket is shown and an empty answer keeps 0, even though a typed 0 is refused in the next
// test.
TEST(WizardAskInt, DefaultsLeadingIntegersAndRange) {
  struct Case {
    std::string input;
    long long def;
    long long want;
    std::string prompt;  // the first prompt printed
  };
  const std::vector<Case> cases = {
      {"\n", 8080, 8080, "Port [8080]: "},
      {"\n", 0, 0, "Port: "},  // no default shown, empty keeps 0
      {"3000\n", 8080, 3000, "Port [8080]: "},
      {"12abc\n", 8080, 12, "Port [8080]: "},
      {"+443\n", 0, 443, "Port: "},
      {"65535\n", 1, 65535, "Port [1]: "},
  };
  for (const auto& c : cases) {
    ScriptIo io(c.input);
    auto port = askInt(io, "Port", c.def);
    ASSERT_TRUE(port.has_value()) << c.input;
    EXPECT_EQ(*port, c.want) << c.input;
    EXPECT_EQ(io.out.substr(0, c.prompt.size()), c.prompt) << c.input;
  }
}

TEST(WizardAskInt, OutOfRangeAndNonNumbersAskAgain) {
  // 0, 65536, "abc" and -5 are each refused with the range message and a new prompt. That gives
  // four prompt-and-message pairs before 8000 is accepted.
  ScriptIo io("0\n65536\nabc\n-5\n8000\n");
  EXPECT_EQ(askInt(io, "Port", 8080).value(), 8000);
  const std::string again = "Port [8080]: " + std::string("   Please enter a valid port number (1-65535)\n");
  EXPECT_EQ(io.out, again + again + again + again + "Port [8080]: ");
}

TEST(WizardAskInt, RefusedLastAnswerFailsInsteadOfRepeating) {
  // "abc" is refused and nothing follows it, so askInt fails with the question quoted instead of
  // prompting again.
  ScriptIo io("abc");
  auto port = askInt(io, "Which port does your app listen on?", 8080);
  ASSERT_FALSE(port.has_value());
  EXPECT_NE(port.error().text().find("\"Which port does your app listen on?\""), std::string::npos);
}

TEST(WizardAskConfirm, AnswersAndDefaults) {
  struct Case {
    std::string input;
    bool def;
    bool want;
  };
  // "y" and "yes" are true and "n" and "no" are false, in any case and with spaces trimmed. Any
  // other answer ("maybe") is false even under a true default. An empty line, or no input at all,
  // gives the default, which the capital in [Y/n] or [y/N] marks.
  const std::vector<Case> cases = {
      {"\n", true, true},       {"\n", false, false},     {"y\n", false, true}, {"Y\n", false, true},
      {"yes\n", false, true},   {" YES \n", false, true}, {"n\n", true, false}, {"no\n", true, false},
      {"maybe\n", true, false}, {"", true, true},
  };
  for (const auto& c : cases) {
    ScriptIo io(c.input);
    EXPECT_EQ(askConfirm(io, "Deploy now?", c.def), c.want) << "'" << c.input << "' default " << c.def;
    EXPECT_EQ(io.out, c.def ? "Deploy now? [Y/n]: " : "Deploy now? [y/N]: ");
  }
}

TEST(WizardAskChoice, ListsOptionsAndRetriesOutOfRange) {
  const std::vector<std::string> tiers = {"t1 (tiny - free)", "t2 (small)", "t3 (medium)"};
  // Options are numbered from 1, and '*' marks the default index 0, shown as "Choose [1]". The
  // out-of-range "4" re-asks without printing the list again. The result is the option text, not
  // its number.
  ScriptIo io("4\n2\n");
  EXPECT_EQ(askChoice(io, "Resource tier", tiers, 0).value(), "t2 (small)");
  EXPECT_EQ(io.out,
            "Resource tier:\n"
            "   * 1. t1 (tiny - free)\n"
            "     2. t2 (small)\n"
            "     3. t3 (medium)\n"
            "   Choose [1]: "
            "   Please choose 1-3\n"
            "   Choose [1]: ");

  ScriptIo empty("\n");
  EXPECT_EQ(askChoice(empty, "Resource tier", tiers, 0).value(), "t1 (tiny - free)");

  ScriptIo eof("9");
  auto none = askChoice(eof, "Resource tier", tiers, 0);
  ASSERT_FALSE(none.has_value());
  EXPECT_NE(none.error().text().find("\"Resource tier\""), std::string::npos);
}

TEST(WizardAskEnvVars, TypedPairsWithoutDetection) {
  // Each line is split at its first '=', so "B=2=3" gives B = "2=3". "noequals" is dropped without
  // a message. The empty line ends input, so "C=ignored" is never read. Each line read prints one
  // "   > ", which makes four here.
  ScriptIo io("A=1\nB=2=3\nnoequals\n\nC=ignored\n");
  const EnvMap vars = askEnvVars(io, {});
  EXPECT_EQ(vars, (EnvMap{{"A", "1"}, {"B", "2=3"}}));
  EXPECT_EQ(io.out,
            "Environment variables? (leave empty to skip)\n"
            "   Enter KEY=VALUE pairs, one per line, empty to finish:\n"
            "   >    >    >    > ");
}

// The lowercase "vt_ai_key" entry and "BROKEN", which has no '=', are left out of the listing and
// the result. Values are shown through maskValue: the 13-byte DATABASE_URL keeps four bytes on
// each side around five stars. An empty answer to the question keeps the detected pairs. A typed
// pair then overrides a detected one with the same key (SHORT). Answering "n" drops every detected
// pair but still takes typed ones.
TEST(WizardAskEnvVars, DetectedVariablesAreMaskedAndTheAIKeyDropped) {
  const std::vector<std::string> detected = {"DATABASE_URL=postgres://db", "vt_ai_key=sk-secret", "BROKEN",
                                             "SHORT=abc"};
  ScriptIo keep("\nEXTRA=1\nSHORT=override\n\n");
  EXPECT_EQ(askEnvVars(keep, detected),
            (EnvMap{{"DATABASE_URL", "postgres://db"}, {"EXTRA", "1"}, {"SHORT", "override"}}));
  EXPECT_EQ(keep.out,
            "We found these env vars in your .env file:\n"
            "   DATABASE_URL = post*****//db\n"
            "   SHORT = ***\n"
            "Include these in deployment? [Y/n]: "
            "   Add more? (KEY=VALUE, one per line, empty to finish):\n"
            "   >    >    > ");

  ScriptIo drop("n\nEXTRA=1\n\n");
  EXPECT_EQ(askEnvVars(drop, detected), (EnvMap{{"EXTRA", "1"}}));
}

TEST(WizardAskEnvVars, TypedAIKeyIsRefused) {
  // The key is matched regardless of case. The refused line prints a message, and reading
  // continues with "A=1".
  ScriptIo io("Vt_Ai_Key=sk-secret\nA=1\n\n");
  EXPECT_EQ(askEnvVars(io, {}), (EnvMap{{"A", "1"}}));
  EXPECT_NE(io.out.find("VT_AI_KEY is a local CLI credential"), std::string::npos);
}

TEST(WizardMaskValue, KeepsFourBytesEachSideOnlyPastEight) {
  // Values of 8 bytes or fewer become one '*' per byte. Longer values keep their first and last
  // four bytes: "123456789" (9 bytes) becomes "1234" + "*" + "6789".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""}, {"abc", "***"}, {"12345678", "********"}, {"123456789", "1234*6789"}, {"abcdefghijkl", "abcd****ijkl"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(maskValue(in), want) << in;
}

// A project directory with the given name holding a Dockerfile, so
// detection reports "Existing Dockerfile" on port 8080.
class WizardRun : public ::testing::Test {
 protected:
  // The directory name is what Run offers as the default app name, so each test picks it to suit
  // the name rule it needs.
  std::filesystem::path project(const std::string& name) {
    const auto dir = root_ / name;
    std::filesystem::create_directory(dir);
    std::ofstream(dir / "Dockerfile") << "FROM scratch\n";
    return dir;
  }
  vt::testing::TempDir tmp_;
  // This is a reference into tmp_, declared after it. It is valid for the fixture's lifetime.
  const std::filesystem::path& root_ = tmp_.path();
};

TEST_F(WizardRun, EnterEverywhereAcceptsTheDefaults) {
  const auto dir = project("my-app");
  // Twenty newlines are more than Run asks for, so every question takes its default and the
  // surplus stays unread. Only one "   > " appears because the first empty line ends the
  // variables. The tier "t1" is the first word of the default option "t1 (tiny - free)".
  ScriptIo io(std::string(20, '\n'));
  auto cfg = wizard::Run(io, dir);
  ASSERT_TRUE(cfg.has_value()) << cfg.error().text();
  EXPECT_EQ(cfg->appName, "my-app");
  EXPECT_EQ(cfg->projectName, "default");
  EXPECT_EQ(cfg->projectPath, dir.string());
  EXPECT_EQ(cfg->port, 8080);
  EXPECT_TRUE(cfg->publicAccess);
  EXPECT_EQ(cfg->domain, "");
  EXPECT_EQ(cfg->envVars, EnvMap{});
  EXPECT_EQ(cfg->resourceTier, "t1");
  EXPECT_EQ(cfg->detection.type, "dockerfile");
  EXPECT_EQ(io.out,
            "\n╔═══════════════════════════════════════════╗\n"
            "║        Vantora Deployment Wizard           ║\n"
            "║     Deploy your app in seconds!            ║\n"
            "╚═══════════════════════════════════════════╝\n"
            "\n"
            "We detected: Existing Dockerfile\n"
            "   Port:      8080\n"
            "\n"
            "Does this look right? [Y/n]: "
            "What should we call this app? [my-app]: "
            "What project does this belong to? [default]: "
            "Which port does your app listen on? [8080]: "
            "Make this app publicly accessible on the internet? [Y/n]: "
            "Custom domain? (leave empty for auto-generated): "
            "Environment variables? (leave empty to skip)\n"
            "   Enter KEY=VALUE pairs, one per line, empty to finish:\n"
            "   > "
            "Resource tier:\n"
            "   * 1. t1 (tiny - free)\n"
            "     2. t2 (small)\n"
            "     3. t3 (medium)\n"
            "   Choose [1]: "
            "\n"
            "╔══════════════════════════════════════════╗\n"
            "║  Ready to deploy! Here's the plan:       ║\n"
            "╠══════════════════════════════════════════╣\n"
            "║  App:      my-app                         ║\n"
            "║  Project:  default                        ║\n"
            "║  Type:     Existing Dockerfile            ║\n"
            "║  Port:     8080                           ║\n"
            "║  Public:   true                           ║\n"
            "║  Tier:     t1                             ║\n"
            "╚══════════════════════════════════════════╝\n"
            "\n"
            "Deploy now? [Y/n]: ");
}

TEST_F(WizardRun, TypedAnswersAreCollected) {
  const auto dir = project("svc");
  // Manual type go, port 9000, names, public with a domain, two variables, tier 2, "yes" to deploy.
  ScriptIo io("n\n3\n9000\nshop\nstore\n\ny\napi.shop.com\nA=1\nB=2=3\n\n2\nyes\n");
  auto cfg = wizard::Run(io, dir);
  ASSERT_TRUE(cfg.has_value()) << cfg.error().text();
  EXPECT_EQ(cfg->detection.type, "go");
  EXPECT_EQ(cfg->detection.displayName, "Go");
  EXPECT_EQ(cfg->detection.port, 9000);
  EXPECT_EQ(cfg->appName, "shop");
  EXPECT_EQ(cfg->projectName, "store");
  EXPECT_EQ(cfg->port, 9000);  // the manual port is the default of the port question
  EXPECT_EQ(cfg->domain, "api.shop.com");
  EXPECT_EQ(cfg->envVars, (EnvMap{{"A", "1"}, {"B", "2=3"}}));
  EXPECT_EQ(cfg->resourceTier, "t2");
  EXPECT_NE(io.out.find("\nLet's configure your project manually.\nProject type:\n"), std::string::npos);
  EXPECT_NE(io.out.find("Port [8080]: "), std::string::npos);

  // The two fresh UUIDs are not checked. The test looks only at the public flag with the domain
  // passed in, the tier and the detected type.
  const auto lc = toLocalConfig(*cfg, core::Uuid::newV4(), core::Uuid::newV4(), cfg->domain);
  EXPECT_EQ(lc.publicAccess, (appconfig::PublicAccessCfg{true, "api.shop.com"}));
  EXPECT_EQ(lc.tier, "t2");
  EXPECT_EQ(lc.detectedType, "go");
}

TEST_F(WizardRun, PrivateAppIsNotAskedForADomain) {
  // The four empty lines answer the detection, name, project and port questions, and "n" makes the
  // app private. Because the domain question is skipped, the last three lines answer the
  // variables, the tier and the final confirmation.
  ScriptIo io("\n\n\n\nn\n\n\n\n");
  auto cfg = wizard::Run(io, project("my-app"));
  ASSERT_TRUE(cfg.has_value()) << cfg.error().text();
  EXPECT_FALSE(cfg->publicAccess);
  EXPECT_EQ(io.out.find("Custom domain?"), std::string::npos);
}

TEST_F(WizardRun, DecliningTheFinalQuestionCancels) {
  // The eight empty lines take the defaults up to and including the tier, domain included. "sure"
  // is not a yes, so the final confirmation is false. The 47 compared bytes are exactly the
  // farewell line with its newline.
  ScriptIo io(std::string(8, '\n') + "sure\n");
  auto cfg = wizard::Run(io, project("my-app"));
  ASSERT_FALSE(cfg.has_value());
  EXPECT_EQ(cfg.error().text(), "deploy cancelled");
  EXPECT_EQ(io.out.substr(io.out.size() - 47), "No problem! Run 'vt deploy' when you're ready.\n");
}

TEST_F(WizardRun, InputEndingOnAnInvalidDefaultNameStopsWithAnError) {
  // The one newline accepts the detection. The name question then has only the invalid default
  // "My_Project" and no input left, so Run passes askName's error on.
  ScriptIo io("\n");
  auto cfg = wizard::Run(io, project("My_Project"));
  ASSERT_FALSE(cfg.has_value());
  EXPECT_EQ(cfg.error().text(), "no valid answer to \"What should we call this app?\": standard input ended");
}

// The value column is 30 bytes wide, followed by " ║". A 30-byte project name fits as it is. The
// 31-byte app name is cut to 27 bytes plus "...". A Config left unset shows Public as false.
TEST(WizardSummary, LongValuesAreCutToKeepTheBox) {
  Config cfg;
  cfg.appName = std::string(31, 'a');
  cfg.projectName = std::string(30, 'p');  // fits exactly
  cfg.detection.displayName = "Go";
  cfg.port = 0;
  cfg.resourceTier = "t1";
  ScriptIo io("");
  printSummary(io, cfg);
  EXPECT_NE(io.out.find("║  App:      " + std::string(27, 'a') + "... ║\n"), std::string::npos) << io.out;
  EXPECT_NE(io.out.find("║  Project:  " + std::string(30, 'p') + " ║\n"), std::string::npos) << io.out;
  EXPECT_NE(io.out.find("║  Public:   false                          ║\n"), std::string::npos) << io.out;
}

}  // namespace
}  // namespace vt::wizard
