#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/native_files.h"
#include "scanner/secrets.h"
#include "scanner/sensitive_files.h"
#include "scanner/source_secrets.h"
#include "scanner_fixture.h"

namespace vt::scanner {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using testing::ProjectDir;

// ---- Heuristic recipe secrets --------------------------------------------

TEST(DockerfileSecrets, FixtureTable) {
  const std::string token = "abcdefghijkl0123456789AB";  // 24 letters and digits
  struct Case {
    std::string name, recipe;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"ENV with =", "FROM a\nARG X=1\nENV SECRET_TOKEN=" + token + "\n", {"line 3: ENV SECRET_TOKEN=<redacted>"}},
      {"keyword as written, space separator",
       "FROM a\n\nenv SECRET_TOKEN " + token + "\n",
       {"line 3: env SECRET_TOKEN=<redacted>"}},
      {"variable reference", "ENV API_KEY=${API_KEY}\n", {}},
      {"placeholder marker", "ARG DB_PASSWORD=changeme-please-1234567890\n", {}},
      {"tab after the keyword", "ENV\tTOKEN=" + token + "\n", {"line 1: ENV TOKEN=<redacted>"}},
      {"two spaces, older space form", "ENV  TOKEN " + token + "\n", {"line 1: ENV TOKEN=<redacted>"}},
      {"tab between name and value", "arg\tTOKEN\t" + token + "\n", {"line 1: arg TOKEN=<redacted>"}},
      {"white space around =", "ENV TOKEN= " + token + "\n", {"line 1: ENV TOKEN=<redacted>"}},
      {"continued after a first pair",
       "FROM a\nENV A=1 \\\n    SECRET_TOKEN=" + token + "\n",
       {"line 3: ENV SECRET_TOKEN=<redacted>"}},
      {"continued from a bare keyword, through blank and comment lines",
       "Arg \\\n  X=1 \\\n\n  # the key\n  API_KEY=\"" + token + "\" \\\n  OTHER=2\nENV Z=1\n",
       {"line 5: Arg API_KEY=<redacted>"}},
      {"a secret on the line that ends with the backslash",
       "ENV DB_PASSWORD=" + token + " \\\n  MODE=prod\n",
       {"line 1: ENV DB_PASSWORD=<redacted>"}},
      {"a line after the instruction ended is not part of it", "ENV A=1\nSECRET_TOKEN=" + token + "\n", {}},
      {"a continued RUN is not an assignment", "RUN echo \\\n  TOKEN=" + token + "\n", {}},
      {"keyword glued to the name", "ENVTOKEN=" + token + "\n", {}},
      {"quotes stripped", "  ARG TOKEN=\"" + token + "\"\n", {"line 1: ARG TOKEN=<redacted>"}},
      {"no separator", "ENV TOKEN\n", {}},
      {"name that does not sound secret", "ENV NAME=" + token + "\n", {}},
      {"only the first pair", "ENV PATH=/usr/bin OTHER_SECRET=" + token + "\n", {}},
      {"several hits in line order",
       "ARG GH_TOKEN=ghp_" + token + "\nRUN x\nENV JWT_AUTH=eyJ" + token + "\n",
       {"line 1: ARG GH_TOKEN=<redacted>", "line 3: ENV JWT_AUTH=<redacted>"}},
      {"an over-long line ends the reading", std::string(70000, '#') + "\nENV TOKEN=" + token + "\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProjectDir dir;
    dir.write("Dockerfile", c.recipe);
    std::vector<std::string> messages = ScanDockerfileSecrets(dir.path() / "Dockerfile");
    EXPECT_THAT(messages, ElementsAreArray(c.expected));
    for (const std::string& m : messages) EXPECT_EQ(m.find(token), std::string::npos) << "value leaked";
  }
}

TEST(DockerfileSecrets, UnopenableFileGivesNothing) {
  ProjectDir dir;
  EXPECT_THAT(ScanDockerfileSecrets(dir.path() / "Dockerfile"), IsEmpty());
  dir.mkdir("Dockerfile");
  EXPECT_THAT(ScanDockerfileSecrets(dir.path() / "Dockerfile"), IsEmpty());
}

TEST(DockerfileSecrets, SecretSoundingNames) {
  for (const char* name : {"MONKEY", "author", "db_pwd", "SSL_CERT", "Credential"})
    EXPECT_TRUE(isSecretKey(name)) << name;
  for (const char* name : {"NAME", "PATH", "PORT", ""}) EXPECT_FALSE(isSecretKey(name)) << name;
}

TEST(DockerfileSecrets, SecretLookingValues) {
  struct Case {
    std::string value;
    bool secret;
  };
  const std::vector<Case> cases = {
      {"", false},
      {"${TOKEN_VALUE_FROM_THE_BUILD}", false},
      {"abcdefg", false},             // 7 bytes never count
      {std::string(19, 'q'), false},  // run too short
      {std::string(20, 'q'), true},
      {std::string(16, 'a') + "+/" + std::string(14, 'b') + "==", true},  // only the base64-like run is long enough
      {"ab+cd/ef+gh/ij+kl", false},
      {"your_token_here_1234567890", false},
      {"NONE-NONE-NONE-NONE-NONE", false},  // markers compare in lower case
      {"prefix TODO_abcdefghijklmnopqrstuvwxyz", false},
      {"short words only here", false},
  };
  for (const Case& c : cases) EXPECT_EQ(looksLikeSecretValue(c.value), c.secret) << c.value;
}

// ---- What the AI detector sends ------------------------------------------

TEST(SourceSnippets, ExtensionsCompareInLowerCase) {
  for (const char* name : {"a.JS", ".env", "x.config", "Main.Cpp", "conf.yml"})
    EXPECT_TRUE(isSourceFileName(name)) << name;
  for (const char* name : {"Dockerfile", ".env.local", "x.tar.gz", "index.html", "README"})
    EXPECT_FALSE(isSourceFileName(name)) << name;
}

TEST(SourceSnippets, WalkSkipsHiddenAndDependencyFoldersAndLimitsEachFile) {
  ProjectDir dir;
  dir.write("src/app.js", "const key = 1;\n");
  dir.write("src/lib/UTIL.TS", "export {}\n");
  dir.write(".env", "TOKEN=x\n");
  dir.write(".env.local", "TOKEN=y\n");
  dir.write(".git/config.json", "{}");
  dir.write(".hidden/x.py", "x");
  dir.write("node_modules/pkg/index.js", "x");
  dir.write("lib/vendor/dep.go", "x");
  dir.write("public/index.html", "<html>");
  dir.write("README", "read me");
  dir.write("empty.py", "");
  dir.write("big.py", std::string(10000, 'b'));
  dir.write(std::string("caf\xe9.sh"), "echo\n");  // a name that is not UTF-8
#if defined(_WIN32)
  // Names are UTF-16 there: the byte 0xE9 became "\u00e9", listed in UTF-8.
  const std::string oddName = "caf\xc3\xa9.sh";
#else
  const std::string oddName = "caf\xe9.sh";
#endif
  dir.mkdir("deep/a/b/c/d/e/f/g");
  dir.write("deep/a/b/c/d/e/f/g/h.yaml", "k: v\n");
  dir.symlink(".", "loop");                   // a link loop must not be followed
  dir.symlink("/etc/hostname", "host.conf");  // nor a link out of the project
#if !defined(_WIN32)  // no FIFOs there
  dir.fifo("pipe.sh");  // nor a FIFO opened
#endif

  std::map<std::string, std::string> snippets = collectSnippets(dir.path());
  std::vector<std::string> keys;
  for (const auto& [k, v] : snippets) keys.push_back(k);
  EXPECT_THAT(keys, ElementsAre("big.py", oddName, "deep/a/b/c/d/e/f/g/h.yaml", "src/app.js",
                                "src/lib/UTIL.TS"));
  EXPECT_EQ(snippets["big.py"], std::string(kSnippetBytes, 'b'));
  EXPECT_EQ(snippets["src/app.js"], "const key = 1;\n");
}

// The user's real secrets must not travel to a third party to be recognised
// as secrets: the files the archive treats as sensitive stay home whatever
// their letter case, as do the .env variants (".env", ".env.*", "*.env") at
// any depth. Every name below has a source extension.
TEST(SourceSnippets, SecretFilesAreNotSent) {
  ProjectDir dir;
  const std::vector<std::string> withheld = {
      ".env",          "api/.env",      "secrets.json",    "config/secrets.json", ".env.prod.json",
      ".env.yml",      "api/.env.local.sh", "Secrets.JSON", "api/SECRETS.json",    ".ENV",
      "production.env", "web/Prod.ENV", ".Env.Local.json",
      // A Kelvin sign folds to "k": still the archive's name.
      "api/.env.\u212Aey.json",
  };
  const std::vector<std::string> sent = {"app.js", "env.json", "my.env.yml", "x.pem.json", "envs.json",
                                         "secrets.json.yml"};
  for (const std::string& name : withheld) dir.write(name, "TOKEN=sk-live-0123456789abcdef\n");
  for (const std::string& name : sent) dir.write(name, "x");
  std::vector<std::string> keys;
  for (const auto& [k, v] : collectSnippets(dir.path())) keys.push_back(k);
  std::vector<std::string> want = sent;
  std::sort(want.begin(), want.end());
  EXPECT_THAT(keys, ::testing::ElementsAreArray(want));
}

TEST(SensitiveFileNames, CredentialsIgnoringCase) {
  struct Case {
    const char* name;
    bool held;
  };
  const Case cases[] = {
      {".env", true},          {".ENV", true},           {"Secrets.JSON", true}, {"secrets.json", true},
      {"ID_RSA", true},        {"server.PEM", true},     {"tls.Key", true},      {"production.env", true},
      {".env.local", true},    {".ENV.Staging", true},   {"x.\u212Aey", true},   {"env", false},
      {"envs.json", false},    {"my.env.yml", false},    {"secrets.json.bak", false}, {"id_rsa.pub", false},
      {".environment", false}, {"key", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(holdsCredentials(c.name), c.held);
  }
}

TEST(SensitiveFileNames, TheArchiveRule) {
  for (const char* n : {"k.pem", "server.key", "id_rsa", "secrets.json", ".env", ".pem"})
    EXPECT_TRUE(isSensitiveFileName(n)) << n;
  for (const char* n : {".env.local", "id_rsa.pub", "pem", "a.env", "secrets.json.txt", "ID_RSA.pub"})
    EXPECT_FALSE(isSensitiveFileName(n)) << n;
  // Names in another letter case: the same files where the file system
  // ignores case (Windows), other files elsewhere.
  for (const char* n : {"Secrets.json", "SECRETS.JSON", "x.KEY", "Server.PEM", ".ENV", ".Env", "ID_RSA", "Id_Rsa"})
    EXPECT_EQ(isSensitiveFileName(n), core::native::kNamesIgnoreCase) << n;
}

// The project is the folder the user deploys, whatever it is called; the
// skip rules are for what lies below it.
TEST(SourceSnippets, StartingDirectoryIsScannedWhateverItsName) {
  for (const char* leaf : {".project", "node_modules", "vendor", ".git"}) {
    SCOPED_TRACE(leaf);
    ProjectDir dir(leaf);
    dir.write("app.js", "x");
    dir.write("src/main.py", "y");
    dir.write(fs::path(leaf) / "inner.js", "z");  // the same name below the root is still skipped
    for (const fs::path& root : {dir.path(), dir.path() / ""}) {
      std::vector<std::string> keys;
      for (const auto& [k, v] : collectSnippets(root)) keys.push_back(k);
      EXPECT_THAT(keys, ElementsAre("app.js", "src/main.py")) << root;
    }
  }
}

TEST(SourceSnippets, ProjectWithoutSourcesSendsNothing) {
  ProjectDir dir;
  dir.write("Dockerfile", "FROM nginx\n");
  dir.write("README", "hello");
  dir.write("public/index.html", "<html>");
  EXPECT_THAT(collectSnippets(dir.path()), IsEmpty());
  // Nothing to send: no request is even attempted (the endpoint here is unreachable).
  EXPECT_THAT(ScanSourceSecrets(dir.path(), "key"), IsEmpty());
}

TEST(SecretScanPrompt, ExactText) {
  std::map<std::string, std::string> snippets{{"b/x.py", "print(1)\n"}, {"a.js", "let k = 'v'"}};
  EXPECT_EQ(buildSecretScanPrompt(snippets),
            "Scan the following source files for hardcoded secrets, API keys, tokens, passwords, or credentials:\n\n"
            "=== a.js ===\nlet k = 'v'\n\n"
            "=== b/x.py ===\nprint(1)\n\n\n"
            "Return a JSON array of findings. Each finding should be a single string like: \"filename.js: "
            "hardcoded API key found (line ~N)\". Return [] if no secrets found.");
  EXPECT_EQ(secretScanSystemPrompt(),
            "You are a security expert specializing in secret detection. \n"
            "Analyze source code snippets for hardcoded secrets, API keys, passwords, tokens, \n"
            "or credentials. For each finding, respond with a brief one-line description including \n"
            "the filename and what was found. Respond ONLY with a JSON array of strings (findings). \n"
            "If no secrets are found, respond with an empty array []. Do NOT include any explanation outside the "
            "JSON.");
}

TEST(SecretScanReply, Parsing) {
  struct Case {
    std::string content;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"```json\n[\"app.js: hardcoded API key found (line ~3)\"]\n```", {"app.js: hardcoded API key found (line ~3)"}},
      {"  [\"a\", \"b\"]  \n", {"a", "b"}},
      {"```[\"x\"]```", {}},  // without a line feed the opening fence stays
      {"[]", {}},
      {"I found no secrets.", {}},
      {"[1, 2]", {}},
      {"{\"findings\": []}", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_THAT(parseSecretScanReply(c.content), ElementsAreArray(c.expected)) << c.content;
}

}  // namespace
}  // namespace vt::scanner
