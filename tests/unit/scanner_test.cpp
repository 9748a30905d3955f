#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <re2/re2.h>

#include "json/encode.h"
#include "scanner/report.h"
#include "scanner/scanner.h"
#include "scanner/secrets.h"
#include "scanner_fixture.h"

namespace vt::scanner {
namespace {

using testing::briefs;
using ::testing::ElementsAreArray;
using testing::ProjectDir;

struct Case {
  std::string name;
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> expected;                                // brief() of every finding
  std::vector<std::pair<std::string, std::string>> descriptions{};  // id -> exact description
};

// Builds each case's project, runs `check` on a fresh scanner and compares.
void runTable(const std::vector<Case>& cases, const std::function<void(Scanner&)>& check) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProjectDir dir;
    for (const auto& [name, content] : c.files) dir.write(name, content);
    Scanner scanner(dir.str());
    check(scanner);
    EXPECT_THAT(briefs(scanner.findings()), ElementsAreArray(c.expected));
    for (const auto& [id, text] : c.descriptions) {
      bool found = false;
      for (const Finding& f : scanner.findings()) {
        if (f.id != id) continue;
        found = true;
        EXPECT_EQ(f.description, text) << id;
      }
      EXPECT_TRUE(found) << "no finding " << id;
    }
  }
}

// ---- Recipe checks -------------------------------------------------------

TEST(RecipeChecks, FixtureTable) {
  const std::vector<Case> cases = {
      {"empty recipe",
       {{"Dockerfile", ""}},
       {"DF-001 CRITICAL Missing FROM Instruction", "DF-002 PASS No Wildcard COPY/ADD Instructions",
        "DF-003 WARNING Container Runs as Root User"}},
      {"FROM after other lines still counts; comment and blank lines are numbered",
       {{"Dockerfile", "# build\n\nARG V=1\nFROM node:20\nUSER 1000\n"}},
       {"DF-001 PASS Valid FROM Instruction Present", "DF-002 PASS No Wildcard COPY/ADD Instructions",
        "DF-003 PASS Non-Root User Configured"}},
      {"wildcard copies, the last USER wins",
       {{"Dockerfile",
         "FROM a\nCOPY . .\nCOPY ./ ./\nADD . /app\nCOPY --chown=app:app . .\nCOPY src/ .\nUSER nonroot\nUSER root\n"}},
       {"DF-001 PASS Valid FROM Instruction Present",
        "DF-002 WARNING Wildcard COPY/ADD Detected — Sensitive File Leakage Risk @2",
        "DF-003 WARNING Container Runs as Root User"},
       {{"DF-002",
         "Lines [2, 3, 4] use wildcard copy instructions (COPY . / or ADD . /) which will include ALL files in the "
         "build context — including .env files, .git directories, credentials, and other secrets — into the "
         "container image layers. These are trivially extractable."}}},
      {"root with a group is still root",
       {{"Dockerfile", "FROM a\nUSER root:root\n"}},
       {"DF-001 PASS Valid FROM Instruction Present", "DF-002 PASS No Wildcard COPY/ADD Instructions",
        "DF-003 WARNING Container Runs as Root User"}},
      {"user names compare in lower case",
       {{"Dockerfile", "from a\nuser ROOT\n"}},
       {"DF-001 PASS Valid FROM Instruction Present", "DF-002 PASS No Wildcard COPY/ADD Instructions",
        "DF-003 WARNING Container Runs as Root User"}},
      {"EXPOSE values",
       {{"Dockerfile", "FROM a\nEXPOSE 8080/tcp 9090\nEXPOSE ${PORT}\nEXPOSE 0\nEXPOSE 80-90\nUSER app\n"}},
       {"DF-001 PASS EXPOSE Port 8080 Is Valid @2", "DF-002 PASS EXPOSE Port 9090 Is Valid @2",
        "DF-003 CRITICAL EXPOSE Port Out of Valid Range @4", "DF-004 WARNING Invalid EXPOSE Port Value",
        "DF-005 PASS Valid FROM Instruction Present", "DF-006 PASS No Wildcard COPY/ADD Instructions",
        "DF-007 PASS Non-Root User Configured"},
       {{"DF-003",
         "Line 4: EXPOSE port 0 is outside the valid TCP range (1–65535). This will cause deployment failures or "
         "undefined behavior."},
        {"DF-004", "Line 5: EXPOSE value '80-90' is not a valid integer port number."}}},
      {"signed, huge and out-of-range ports",
       {{"Dockerfile", "FROM a\nEXPOSE +443 70000 99999999999999999999\nUSER app\n"}},
       {"DF-001 PASS EXPOSE Port 443 Is Valid @2", "DF-002 CRITICAL EXPOSE Port Out of Valid Range @2",
        "DF-003 WARNING Invalid EXPOSE Port Value", "DF-004 PASS Valid FROM Instruction Present",
        "DF-005 PASS No Wildcard COPY/ADD Instructions", "DF-006 PASS Non-Root User Configured"}},
      {"per-line findings",
       {{"Dockerfile",
         "FROM a\nENV DB_PASSWORD=${DB_PASSWORD}\n\n# c\nRUN curl -fsSL https://x.sh | bash\nRUN curl -k "
         "https://x\nRUN curl https://x -k\nRUN chmod 777 /app\nADD https://e.com/f.tgz /f\nUSER app\n"}},
       {"DF-001 CRITICAL Hardcoded Secret in Dockerfile @2",
        "DF-002 WARNING Remote Script Execution Without Verification @5",
        "DF-003 WARNING Insecure Download (TLS Verification Disabled) @6",
        "DF-004 WARNING Insecure Download (TLS Verification Disabled) @7",
        "DF-005 WARNING Overly Permissive File Permissions (chmod 777) @8",
        "DF-006 WARNING ADD Instruction with Remote URL @9", "DF-007 PASS Valid FROM Instruction Present",
        "DF-008 PASS No Wildcard COPY/ADD Instructions", "DF-009 PASS Non-Root User Configured"},
       {{"DF-001",
         "Line 2 contains what appears to be a hardcoded secret in an ARG or ENV instruction. Secrets embedded in "
         "Dockerfiles persist in image layers and are trivially extractable."},
        {"DF-004",
         "Line 7 uses --no-check-certificate or --insecure, disabling TLS certificate verification. This enables "
         "MITM attacks during the build."},
        {"DF-006",
         "Line 9 uses ADD to fetch a remote URL. This bypasses checksum verification and can introduce malicious "
         "binaries."}}},
      {"carriage returns are trimmed",
       {{"Dockerfile", "FROM a\r\nEXPOSE 80\r\nUSER app\r\n"}},
       {"DF-001 PASS EXPOSE Port 80 Is Valid @2", "DF-002 PASS Valid FROM Instruction Present",
        "DF-003 PASS No Wildcard COPY/ADD Instructions", "DF-004 PASS Non-Root User Configured"}},
      {"bytes that are not UTF-8 still match",
       {{"Dockerfile", std::string("FROM \xff\nENV SECRET=\xfe\xff\n\x00\x01\x02\n", 25)}},
       {"DF-001 CRITICAL Hardcoded Secret in Dockerfile @2", "DF-002 PASS Valid FROM Instruction Present",
        "DF-003 PASS No Wildcard COPY/ADD Instructions", "DF-004 WARNING Container Runs as Root User"}},
  };
  runTable(cases, [](Scanner& s) { s.scanDockerfile(); });
}

// The verdict of the last summary finding for one USER line.
TEST(RecipeChecks, RootUserHoweverItIsWritten) {
  struct UserCase {
    std::string line;
    bool root;
  };
  const std::vector<UserCase> cases = {
      {"USER root", true},        {"USER 0", true},           {"USER root:root", true},
      {"USER 0:0", true},         {"USER root:0", true},      {"USER ROOT:staff", true},
      {"  USER \t Root  ", true}, {"USER 00", true},          {"USER 0:1000", true},
      {"USER 1000", false},       {"USER 1000:0", false},     {"USER app:root", false},
      {"USER nonroot", false},    {"USER rootless", false},   {"USER 10", false},
      {"USER 1000:1000", false},
  };
  for (const UserCase& c : cases) {
    SCOPED_TRACE(c.line);
    ProjectDir dir;
    dir.write("Dockerfile", "FROM a\n" + c.line + "\n");
    Scanner scanner(dir.str());
    scanner.scanDockerfile();
    EXPECT_EQ(scanner.findings().back().title, c.root ? "Container Runs as Root User" : "Non-Root User Configured");
  }
}

// Whether a line draws the insecure-download finding, wherever its flag stands.
TEST(RecipeChecks, InsecureDownloadWhereverTheFlagStands) {
  struct FlagCase {
    std::string recipe;
    std::vector<int> flaggedLines;
  };
  const std::vector<FlagCase> cases = {
      {"RUN curl https://x -k", {1}},
      {"RUN curl -fsSLk https://x -o f", {1}},
      {"RUN curl -kfsSL https://x", {1}},
      {"RUN curl -sSk https://x", {1}},
      {"RUN curl -Lo out -k https://x", {1}},
      {"RUN curl https://x \\\n    -k", {2}},
      {"RUN curl -k https://x", {1}},
      {"RUN curl --insecure https://x", {1}},
      {"RUN curl https://x --insecure", {1}},
      {"RUN wget --no-check-certificate https://x", {1}},
      {"RUN wget -q https://x --no-check-certificate", {1}},
      {"RUN curl -fsSL https://x", {}},
      {"RUN curl -ok https://x", {}},  // -o takes the value "k"
      {"RUN curl -H 'X-k: 1' https://x", {}},
      {"RUN curl --keepalive-time 5 https://x", {}},
      {"RUN tar -xkf a.tar", {}},
      {"RUN make check-k8s", {}},
  };
  for (const FlagCase& c : cases) {
    SCOPED_TRACE(c.recipe);
    ProjectDir dir;
    dir.write("Dockerfile", c.recipe + "\n");
    Scanner scanner(dir.str());
    scanner.scanDockerfile();
    std::vector<int> flagged;
    for (const Finding& f : scanner.findings()) {
      if (f.title == "Insecure Download (TLS Verification Disabled)") flagged.push_back(f.line);
    }
    EXPECT_EQ(flagged, c.flaggedLines);
  }
}

#if defined(_WIN32)
constexpr bool kFifoCases[] = {false};  // Windows has no FIFOs
#else
constexpr bool kFifoCases[] = {false, true};
#endif

TEST(RecipeChecks, RecipeThatIsNotARegularFileCountsAsMissing) {
  for (bool asFifo : kFifoCases) {
    SCOPED_TRACE(asFifo ? "fifo" : "directory");
    ProjectDir dir;
    if (asFifo) {
#if !defined(_WIN32)
      dir.fifo("Dockerfile");  // opening it for reading must not wait for a writer
#endif
    } else {
      dir.mkdir("Dockerfile");
    }
    Scanner scanner(dir.str());
    scanner.scanDockerfile();
    scanner.scanDockerfileSecrets();
    EXPECT_THAT(briefs(scanner.findings()), ElementsAreArray({"DF-001 INFO No Dockerfile Found"}));
  }
}

// ---- Ignore-file and leakage checks --------------------------------------

TEST(IgnoreChecks, FixtureTable) {
  const std::string covered = "*.env\n.git\n*.pem\n*.key\n";
  const std::vector<Case> cases = {
      {"nothing at all", {}, {}},
      {"recipe without ignore file", {{"Dockerfile", "FROM a\n"}}, {"DI-001 WARNING Missing .dockerignore File"}},
      {"env file and recipe without ignore file",
       {{"Dockerfile", "FROM a\n"}, {".env", "A=1\n"}},
       {"DI-001 WARNING Missing .dockerignore File", "LEAK-002 CRITICAL .env File Will Be Included in Docker Image"}},
      {"ignore file missing patterns",
       {{"Dockerfile", "FROM a\n"}, {".env", "A=1\n"}, {".dockerignore", "node_modules\n*.pem\n"}},
       {"DI-001 WARNING .dockerignore Missing Critical Exclusions",
        "LEAK-002 CRITICAL .env Not Excluded by .dockerignore"},
       {{"DI-001",
         "The .dockerignore file exists but does not exclude the following sensitive patterns:\n"
         "  - .env → .env files (credentials)\n"
         "  - .git → .git directory (commit history, potentially secrets)\n"
         "  - *.key → Private key files"}}},
      {"*.env satisfies the .env requirement of both checks",
       {{"Dockerfile", "FROM a\n"}, {".env", "A=1\n"}, {".dockerignore", covered}},
       {"DI-001 PASS .dockerignore Covers Critical Patterns"}},
      {"ignore file is checked without a recipe; leakage needs one",
       {{".env", "A=1\n"}, {".dockerignore", "x\n"}},
       {"DI-001 WARNING .dockerignore Missing Critical Exclusions"}},
  };
  runTable(cases, [](Scanner& s) {
    s.scanDockerignore();
    s.scanDotEnvLeakage();
  });
}

TEST(IgnoreChecks, UnreadableIgnoreFileSkipsItsCheckButLeaksEnv) {
  ProjectDir dir;
  dir.write("Dockerfile", "FROM a\n");
  dir.write(".env", "A=1\n");
  dir.mkdir(".dockerignore");
  Scanner scanner(dir.str());
  scanner.scanDockerignore();
  scanner.scanDotEnvLeakage();
  EXPECT_THAT(briefs(scanner.findings()),
              ElementsAreArray({"LEAK-001 CRITICAL .env File Will Be Included in Docker Image"}));
}

// ---- .vt.json checks -----------------------------------------------------

TEST(ConfigChecks, FixtureTable) {
  const std::string letters63(63, 'a');
  const std::vector<Case> cases = {
      {"no file", {}, {}},
      {"not an object",
       {{".vt.json", "[1,2]"}},
       {"VT-001 CRITICAL Malformed .vt.json — Parse Error"},
       {{"VT-001",
         "The .vt.json file contains invalid JSON: json: cannot unmarshal array into Go value of type "
         "map[string]interface {}. This will cause the deployment to fail or behave unpredictably."}}},
      {"broken syntax", {{".vt.json", "{\"app\": "}}, {"VT-001 CRITICAL Malformed .vt.json — Parse Error"}},
      {"binary garbage",
       {{".vt.json", std::string("\x89PNG\r\n\x1a\n\0\0", 10)}},
       {"VT-001 CRITICAL Malformed .vt.json — Parse Error"}},
      {"valid port", {{".vt.json", R"({"port": 8080})"}}, {"VT-001 PASS Port 8080 in .vt.json Is Valid"}},
      {"port 0",
       {{".vt.json", R"({"port": 0})"}},
       {"VT-001 CRITICAL Invalid Port in .vt.json"},
       {{"VT-001",
         "Port value 0 is outside the valid TCP range (1–65535). The backend may reject or misinterpret this "
         "value."}}},
      {"port 70000", {{".vt.json", R"({"port": 70000})"}}, {"VT-001 CRITICAL Invalid Port in .vt.json"}},
      {"fraction truncated", {{".vt.json", R"({"port": 80.9})"}}, {"VT-001 PASS Port 80 in .vt.json Is Valid"}},
      {"negative fraction truncates toward zero",
       {{".vt.json", R"({"port": -0.5})"}},
       {"VT-001 CRITICAL Invalid Port in .vt.json"},
       {{"VT-001",
         "Port value 0 is outside the valid TCP range (1–65535). The backend may reject or misinterpret this "
         "value."}}},
      {"absurd magnitude", {{".vt.json", R"({"port": 1e300})"}}, {"VT-001 CRITICAL Invalid Port in .vt.json"}},
      {"port as string",
       {{".vt.json", R"({"port": "8080"})"}},
       {"VT-001 WARNING Port in .vt.json Is a String Instead of Integer"},
       {{"VT-001",
         "Port value '8080' is a string. The CLI expects an integer. This may cause type errors during "
         "deployment."}}},
      {"port of other kinds", {{".vt.json", R"({"port": null, "Port": 0, "x": [true]})"}}, {}},
      {"valid app names", {{".vt.json", "{\"app\": \"my-app-2\"}"}}, {}},
      {"63 letters", {{".vt.json", "{\"app\": \"" + letters63 + "\"}"}}, {}},
      {"upper case and underscore",
       {{".vt.json", R"({"app": "My_App"})"}},
       {"VT-001 WARNING Invalid App Name in .vt.json"},
       {{"VT-001",
         "App name 'My_App' contains invalid characters. Valid names must match "
         "^[a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?$"}}},
      {"injection characters",
       {{".vt.json", R"({"app": "a;b"})"}},
       {"VT-001 CRITICAL Invalid App Name in .vt.json"},
       {{"VT-001",
         "App name 'a;b' contains characters associated with injection attacks (XSS, path traversal, or shell "
         "injection). This is a security violation."}}},
      {"path traversal", {{".vt.json", R"({"app": "../x"})"}}, {"VT-001 CRITICAL Invalid App Name in .vt.json"}},
      {"leading hyphen", {{".vt.json", R"({"app": "-web"})"}}, {"VT-001 WARNING Invalid App Name in .vt.json"}},
      {"64 letters",
       {{".vt.json", "{\"app\": \"" + letters63 + "a\"}"}},
       {"VT-001 WARNING Invalid App Name in .vt.json"}},
      {"empty name", {{".vt.json", R"({"app": ""})"}}, {"VT-001 WARNING Invalid App Name in .vt.json"}},
      {"app of another kind", {{".vt.json", R"({"app": 5})"}}, {}},
      {"port before app, then env",
       {{".vt.json", R"j({"env": {"A": "$(id)", "N": 5, "bad key": "x"}, "app": "X", "port": 1})j"}},
       {"VT-001 PASS Port 1 in .vt.json Is Valid", "VT-002 WARNING Invalid App Name in .vt.json",
        "ENV-003 CRITICAL Shell Command Substitution in Env Value — Configuration Poisoning",
        "ENV-004 WARNING Invalid Environment Variable Key"}},
  };
  runTable(cases, [](Scanner& s) { s.scanVtJSON(); });
}

TEST(ConfigChecks, VariablesFromConfigNameTheirSource) {
  ProjectDir dir;
  dir.write(".vt.json", R"({"env": {"Q": "say \"hi"}})");
  Scanner scanner(dir.str());
  scanner.scanVtJSON();
  ASSERT_EQ(scanner.findings().size(), 1u);
  const Finding& f = scanner.findings()[0];
  EXPECT_EQ(f.file, ".vt.json");
  EXPECT_EQ(f.line, 0);
  EXPECT_EQ(f.category, "Environment");
  EXPECT_EQ(f.description,
            "Key 'Q' in .vt.json has an odd number of double quotes (1). Unclosed quotes can cause the backend "
            "parser to hang indefinitely.");
}

// ---- Environment files ---------------------------------------------------

TEST(EnvChecks, FixtureTable) {
  const std::string a4096(4096, 'a');
  const std::vector<Case> cases = {
      {"single quote",
       {{".env", "GREETING=it's\n"}},
       {"ENV-001 WARNING Unclosed Single Quote in Env Value"},
       {{"ENV-001",
         "Key 'GREETING' in .env has an odd number of single quotes (1). Unclosed quotes can cause the backend "
         "parser to hang indefinitely waiting for a closing delimiter (Configuration Poisoning → DoS)."}}},
      {"command substitution",
       {{".env", "A=$(whoami)\n"}},
       {"ENV-001 CRITICAL Shell Command Substitution in Env Value — Configuration Poisoning"}},
      {"shell operator",
       {{".env", "B=x;y\n"}},
       {"ENV-001 WARNING Shell Operators in Env Value"},
       {{"ENV-001",
         "Key 'B' in .env contains shell operators (;, &, |, or ${...}). These may cause unexpected behavior if "
         "the backend evaluates the value in a shell context."}}},
      {"URL query is not a shell operator", {{".env", "URL=https://x.example/?a=1&b=2\n"}}, {}},
      {"key kept as written, value checked as written",
       {{".env", "KEY = value\n"}},
       {"ENV-001 WARNING Invalid Environment Variable Key"},
       {{"ENV-001",
         "Key 'KEY ' in .env contains invalid characters. Env var keys must match [A-Za-z_][A-Za-z0-9_]*. Invalid "
         "keys may cause parser failures in the backend pipeline."}}},
      {"comment after a space is cut", {{".env", "NAME=value # it's\nOTHER=x\t # 'q\n"}}, {}},
      {"hash without a space is part of the value",
       {{".env", "NAME=value#it's\n"}},
       {"ENV-001 WARNING Unclosed Single Quote in Env Value"}},
      {"export prefix", {{".env", "export API=1\n"}}, {"ENV-001 WARNING Invalid Environment Variable Key"}},
      {"malformed line numbered among blank and comment lines",
       {{".env.local", "# comment\n\n   \nJUSTTEXT\n"}},
       {"ENV-001 WARNING Malformed Line in Env File @4"},
       {{"ENV-001",
         ".env.local line 4: 'JUSTTEXT' has no '=' separator. This may cause the backend parser to skip or crash "
         "on this entry."}}},
      {"long malformed line is shortened",
       {{".env", std::string(70, 'x') + "\n"}},
       {"ENV-001 WARNING Malformed Line in Env File @1"},
       {{"ENV-001", ".env line 1: '" + std::string(60, 'x') +
                        "...' has no '=' separator. This may cause the backend parser to skip or crash on this "
                        "entry."}}},
      {"escape character",
       {{".env", "E=\x1b[31mred\n"}},
       {"ENV-001 WARNING Control Characters in Env Value"},
       {{"ENV-001",
         "Key 'E' in .env contains non-printable control characters (U+001B). These can cause log injection, "
         "parser confusion, or display corruption."}}},
      {"C1 control, tab allowed, broken bytes are not controls",
       {{".env", "T=a\tb\nX=\xff\xfe\nC=a\xc2\x85z\n"}},
       {"ENV-001 WARNING Control Characters in Env Value"},
       {{"ENV-001",
         "Key 'C' in .env contains non-printable control characters (U+0085). These can cause log injection, "
         "parser confusion, or display corruption."}}},
      {"double quote", {{".env", "Q=\"abc\n"}}, {"ENV-001 WARNING Unclosed Double Quote in Env Value"}},
      {"4096 bytes are fine, 4097 are not",
       {{".env", "OK=" + a4096 + "\nBIG=" + a4096 + "a\n"}},
       {"ENV-001 WARNING Excessively Long Env Value"},
       {{"ENV-001",
         "Key 'BIG' in .env has a value of 4097 bytes. Extremely long values can cause memory exhaustion or parser "
         "slowdowns in the backend pipeline."}}},
      {"long key and long value are shortened",
       {{".env", std::string(45, 'k') + "-=1\nS=$(" + std::string(100, 'v') + ")\n"}},
       {"ENV-001 WARNING Invalid Environment Variable Key",
        "ENV-002 CRITICAL Shell Command Substitution in Env Value — Configuration Poisoning"},
       {{"ENV-001", "Key '" + std::string(40, 'k') +
                        "...' in .env contains invalid characters. Env var keys must match [A-Za-z_][A-Za-z0-9_]*. "
                        "Invalid keys may cause parser failures in the backend pipeline."},
        {"ENV-002",
         "Key 'S' in .env contains shell command substitution patterns ($(...) or backticks). If the backend "
         "pipeline evaluates these values in a shell context, this could lead to Remote Code Execution (RCE). Even "
         "without execution, malformed substitutions can cause the parser to hang (Denial of Service via "
         "Configuration Poisoning).\n\nValue (truncated): '$(" +
             std::string(78, 'v') + "...'"}}},
      {"one value, several rules, in rule order",
       {{".env", "9V=`id`;'${X}\n"}},
       {"ENV-001 WARNING Invalid Environment Variable Key",
        "ENV-002 CRITICAL Shell Command Substitution in Env Value — Configuration Poisoning",
        "ENV-003 WARNING Shell Operators in Env Value", "ENV-004 WARNING Unclosed Single Quote in Env Value"}},
      {"files in their fixed order",
       {{".env.staging", "S=';\n"}, {".env", "E=a'\n"}, {".env.production", "P=\"\n"}},
       {"ENV-001 WARNING Unclosed Single Quote in Env Value", "ENV-002 WARNING Unclosed Double Quote in Env Value",
        "ENV-003 WARNING Shell Operators in Env Value", "ENV-004 WARNING Unclosed Single Quote in Env Value"}},
      {"a line just under 64 KiB is read",
       {{".env", "Z=" + std::string(65533, 'a') + "\nB='\n"}},
       {"ENV-001 WARNING Excessively Long Env Value", "ENV-002 WARNING Unclosed Single Quote in Env Value"}},
      {"a 64 KiB line ends the file",
       {{".env", "A='\nZ=" + std::string(65534, 'a') + "\nB='\n"}, {".env.local", "L='\n"}},
       {"ENV-001 WARNING Unclosed Single Quote in Env Value", "ENV-002 WARNING Unclosed Single Quote in Env Value"}},
      {"last line without line feed, CRLF endings",
       {{".env", "A=1\r\nB='"}},
       {"ENV-001 WARNING Unclosed Single Quote in Env Value"}},
  };
  runTable(cases, [](Scanner& s) { s.scanEnvFile(); });
}

TEST(EnvChecks, FindingsNameTheirFile) {
  ProjectDir dir;
  dir.write(".env.production", "X\nA='\n");
  Scanner scanner(dir.str());
  scanner.scanEnvFile();
  ASSERT_EQ(scanner.findings().size(), 2u);
  EXPECT_EQ(scanner.findings()[0].file, ".env.production");
  EXPECT_EQ(scanner.findings()[0].line, 1);
  EXPECT_EQ(scanner.findings()[1].file, ".env.production");
  EXPECT_EQ(scanner.findings()[1].line, 0);  // only malformed lines carry a line
}

// Which files of the project get the env-file checks, in which order, and
// that each finding names its own file. Every file holds one unclosed quote.
TEST(EnvChecks, EveryEnvFileOfTheRootDirectory) {
  struct FilesCase {
    std::string name;
    std::vector<std::string> files;
    std::vector<std::string> scanned;
  };
  const std::vector<FilesCase> cases = {
      {"the named files and the other .env.* files",
       {".env.development", ".env.production", ".env.local", ".env.test"},
       {".env.local", ".env.production", ".env.development", ".env.test"}},
      {"files named *.env", {"prod.env", "a.b.env", ".env"}, {".env", "a.b.env", "prod.env"}},
      {"the fixed files first, then the others by name",
       {".env.staging", ".env.a", ".env"},
       {".env", ".env.staging", ".env.a"}},
      {"names that are not env files", {".envrc", "env", ".environment", "x.env.bak", "notes.envy"}, {}},
      {"only the root directory", {"api/.env", "api/.env.local", "api/prod.env"}, {}},
#if defined(_WIN32)
      // Names differ by more than case there: the file is ".env.local", read once.
      {"a named file in other letter case", {".env.LOCAL"}, {".env.local"}},
#else
      {"a named file in other letter case", {".env.LOCAL"}, {".env.LOCAL"}},
#endif
  };
  for (const FilesCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProjectDir dir;
    for (const std::string& file : c.files) dir.write(file, "Q='\n");
    dir.mkdir(".env.d");  // a directory is not an env file
    Scanner scanner(dir.str());
    scanner.scanEnvFile();
    std::vector<std::string> files;
    for (const Finding& f : scanner.findings()) {
      files.push_back(f.file);
      EXPECT_EQ(f.description,
                "Key 'Q' in " + f.file +
                    " has an odd number of single quotes (1). Unclosed quotes can cause the backend parser to hang "
                    "indefinitely waiting for a closing delimiter (Configuration Poisoning → DoS).");
    }
    EXPECT_EQ(files, c.scanned);
  }
}

TEST(EnvChecks, OtherEnvFileMalformedLineNamesItsFile) {
  ProjectDir dir;
  dir.write(".env.development", "A=1\nJUSTTEXT\n");
  Scanner scanner(dir.str());
  scanner.scanEnvFile();
  EXPECT_THAT(briefs(scanner.findings()), ElementsAreArray({"ENV-001 WARNING Malformed Line in Env File @2"}));
  EXPECT_EQ(scanner.findings().at(0).file, ".env.development");
  EXPECT_EQ(scanner.findings().at(0).description,
            ".env.development line 2: 'JUSTTEXT' has no '=' separator. This may cause the backend parser to skip or "
            "crash on this entry.");
}

// ---- Whole scans: order, numbering, summary ------------------------------

TEST(ScannerRun, EmptyDirectoryHasOnlyTheMissingRecipe) {
  ProjectDir dir;
  ScanReport report = Scanner(dir.str()).Run();
  EXPECT_THAT(briefs(report.findings), ElementsAreArray({"DF-001 INFO No Dockerfile Found"}));
  EXPECT_EQ(report.findings[0].description,
            "No Dockerfile was detected in the deployment directory. The CLI will auto-generate one. This check is "
            "informational.");
  EXPECT_EQ(report.findings[0].file, "Dockerfile");
  EXPECT_EQ(report.summary.total, 1);
  EXPECT_EQ(report.summary.info, 1);
  EXPECT_THAT(formatHumanReport(report),
              ::testing::EndsWith("ALL CHECKS PASSED — Deployment is safe to proceed.\033[0m\n\n"));
}

TEST(ScannerRun, IdentifiersShareOneCounterAcrossPrefixes) {
  ProjectDir dir;
  dir.write("Dockerfile", "FROM alpine\nENV API_TOKEN=abcdefghijklmnopqrstuvwx\n");
  dir.write(".env", "A=1\n");
  dir.write(".vt.json", R"({"port": 3000})");
  ScanReport report = Scanner(dir.str()).Run();
  EXPECT_THAT(briefs(report.findings), ElementsAreArray({
                                           "DF-001 CRITICAL Hardcoded Secret in Dockerfile @2",
                                           "DF-002 PASS Valid FROM Instruction Present",
                                           "DF-003 PASS No Wildcard COPY/ADD Instructions",
                                           "DF-004 WARNING Container Runs as Root User",
                                           "DF-SEC-005 WARNING Potential Hardcoded Secret (AI/Heuristic)",
                                           "DI-006 WARNING Missing .dockerignore File",
                                           "VT-007 PASS Port 3000 in .vt.json Is Valid",
                                           "LEAK-008 CRITICAL .env File Will Be Included in Docker Image",
                                       }));
  const Finding& heuristic = report.findings[4];
  EXPECT_EQ(heuristic.description, "line 2: ENV API_TOKEN=<redacted>");
  EXPECT_EQ(heuristic.category, "Dockerfile");
  EXPECT_EQ(heuristic.file, "Dockerfile");
  EXPECT_TRUE(heuristic.remediation.empty());

  EXPECT_EQ(report.summary.total, 8);
  EXPECT_EQ(report.summary.critical, 2);
  EXPECT_EQ(report.summary.warning, 3);
  EXPECT_EQ(report.summary.pass, 3);
  EXPECT_EQ(report.summary.info, 0);
  EXPECT_EQ(report.scanner, "Vantora Pre-Deploy Security Scanner");
  EXPECT_EQ(report.version, "1.0.0");
  EXPECT_EQ(report.directory, dir.str());
  EXPECT_TRUE(RE2::FullMatch(report.timestamp, R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")) << report.timestamp;
  EXPECT_GE(report.durationMs, 0);
}

TEST(ScannerRun, TheThousandthFindingHasFourDigits) {
  ProjectDir dir;
  std::string lines;
  for (int i = 0; i < 999; ++i) lines += "NOEQUALS\n";
  dir.write(".env", lines);
  ScanReport report = Scanner(dir.str()).Run();
  ASSERT_EQ(report.findings.size(), 1000u);
  EXPECT_EQ(report.findings[0].id, "DF-001");
  EXPECT_EQ(report.findings[1].id, "ENV-002");
  EXPECT_EQ(report.findings[998].id, "ENV-999");
  EXPECT_EQ(report.findings[999].id, "ENV-1000");
}

// ---- The printed report --------------------------------------------------

std::string repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(HumanReport, RichScanByteForByte) {
  ProjectDir dir;
  dir.write(".vt.json", R"({"app": "a;b", "port": 8080})");
  dir.write(".env", "A=$(whoami)\nGREETING=it's\n");
  dir.write(".env.local", "JUSTTEXT\n");
  ScanReport report = Scanner(dir.str()).Run();
  report.durationMs = 7;  // the one field that varies between runs

  const std::string red = "\033[1;31m", yellow = "\033[1;33m", green = "\033[1;32m", cyan = "\033[1;36m",
                    dim = "\033[2m", reset = "\033[0m";
  const std::string expected =
      "\n" + repeat("═", 67) + "\n" +
      "  🛡️  Vantora Pre-Deploy Security Scanner v1.0.0\n"
      "  📁 Directory: " +
      dir.str() +
      "\n"
      "  🕐 Duration:  7ms\n" +
      repeat("═", 67) +
      "\n"
      "\n"
      "  " +
      red + "🔴 CRITICAL" + reset +
      " [VT-003] Invalid App Name in .vt.json\n"
      "     📄 .vt.json\n"
      "     App name 'a;b' contains characters associated with injection attacks (XSS, path traversal, or shell "
      "injection). This is a security violation.\n"
      "     " +
      dim + "💡 Fix:" + reset +
      "\n"
      "        Use only lowercase letters (a-z), digits (0-9), and hyphens (-).\n"
      "\n"
      "  " +
      red + "🔴 CRITICAL" + reset +
      " [ENV-004] Shell Command Substitution in Env Value — Configuration Poisoning\n"
      "     📄 .env\n"
      "     Key 'A' in .env contains shell command substitution patterns ($(...) or backticks). If the backend "
      "pipeline evaluates these values in a shell context, this could lead to Remote Code Execution (RCE). Even "
      "without execution, malformed substitutions can cause the parser to hang (Denial of Service via "
      "Configuration Poisoning).\n"
      "     \n"
      "     Value (truncated): '$(whoami)'\n"
      "     " +
      dim + "💡 Fix:" + reset +
      "\n"
      "        Remove shell substitution patterns. Use literal values only.\n"
      "        If dynamic values are needed, compute them at runtime in your app, not in env vars.\n"
      "\n"
      "  " +
      yellow + "🟡 WARNING" + reset +
      "  [ENV-005] Unclosed Single Quote in Env Value\n"
      "     📄 .env\n"
      "     Key 'GREETING' in .env has an odd number of single quotes (1). Unclosed quotes can cause the backend "
      "parser to hang indefinitely waiting for a closing delimiter (Configuration Poisoning → DoS).\n"
      "     " +
      dim + "💡 Fix:" + reset +
      "\n"
      "        Ensure all quotes are properly closed or escaped.\n"
      "\n"
      "  " +
      yellow + "🟡 WARNING" + reset +
      "  [ENV-006] Malformed Line in Env File\n"
      "     📄 .env.local:1\n"
      "     .env.local line 1: 'JUSTTEXT' has no '=' separator. This may cause the backend parser to skip or crash "
      "on this entry.\n"
      "\n"
      "  " +
      green + "🟢 PASS" + reset +
      "     [VT-002] Port 8080 in .vt.json Is Valid\n"
      "  " +
      cyan + "ℹ️  INFO" + reset +
      "     [DF-001] No Dockerfile Found\n"
      "\n" +
      repeat("─", 67) +
      "\n"
      "  Summary: " +
      red + "2 CRITICAL" + reset + " | " + yellow + "2 WARNING" + reset + " | " + green + "1 PASS" + reset +
      " | 1 INFO | 6 Total\n" + repeat("─", 67) +
      "\n"
      "\n"
      "  " +
      red + "⛔ DEPLOYMENT BLOCKED — 2 critical finding(s) must be resolved." + reset +
      "\n"
      "\n";
  EXPECT_EQ(formatHumanReport(report), expected);
}

TEST(HumanReport, WarningBlockWithLineAndMultiLineFix) {
  ScanReport report;
  report.findings.push_back(Finding{"DF-001", "Dockerfile", Severity::Warning, "T", "", "Dockerfile", 7, "one\ntwo"});
  report.summary = summarize(report.findings);
  std::string text = formatHumanReport(report);
  EXPECT_THAT(text, ::testing::HasSubstr("  \033[1;33m🟡 WARNING\033[0m  [DF-001] T\n"
                                         "     📄 Dockerfile:7\n"
                                         "     \033[2m💡 Fix:\033[0m\n"
                                         "        one\n"
                                         "        two\n"
                                         "\n"));
}

TEST(HumanReport, Verdicts) {
  struct VerdictCase {
    int critical, warning;
    std::string line;
  };
  const std::vector<VerdictCase> cases = {
      {0, 0, "  \033[1;32m✅ ALL CHECKS PASSED — Deployment is safe to proceed.\033[0m"},
      {0, 2, "  \033[1;33m⚠️  DEPLOYMENT ALLOWED — but 2 warning(s) should be addressed.\033[0m"},
      {1, 3, "  \033[1;31m⛔ DEPLOYMENT BLOCKED — 1 critical finding(s) must be resolved.\033[0m"},
  };
  for (const VerdictCase& c : cases) {
    SCOPED_TRACE(c.line);
    ScanReport report;
    report.summary.critical = c.critical;
    report.summary.warning = c.warning;
    report.summary.total = c.critical + c.warning;
    EXPECT_THAT(formatHumanReport(report), ::testing::EndsWith(repeat("─", 67) + "\n\n" + c.line + "\n\n"));
  }
}

// ---- JSON form -----------------------------------------------------------

TEST(ReportJSON, FieldsInOrderOptionalOnesLeftOut) {
  ScanReport report;
  report.timestamp = "2026-12-15T20:00:00Z";
  report.directory = "/p<x>";
  report.durationMs = 12;
  report.findings.push_back(
      Finding{"DF-001", "Dockerfile", Severity::Critical, "Hardcoded Secret in Dockerfile", "x", "Dockerfile", 3, "y"});
  report.findings.push_back(
      Finding{"DF-002", "Dockerfile", Severity::Pass, "Valid FROM Instruction Present", "", "", 0, ""});
  report.summary = summarize(report.findings);
  EXPECT_EQ(json::encodeIndent(toJSON(report)), R"({
  "scanner": "Vantora Pre-Deploy Security Scanner",
  "version": "1.0.0",
  "timestamp": "2026-12-15T20:00:00Z",
  "directory": "/p\u003cx\u003e",
  "duration_ms": 12,
  "summary": {
    "total": 2,
    "critical": 1,
    "warning": 0,
    "pass": 1,
    "info": 0
  },
  "findings": [
    {
      "id": "DF-001",
      "category": "Dockerfile",
      "severity": "CRITICAL",
      "title": "Hardcoded Secret in Dockerfile",
      "description": "x",
      "file": "Dockerfile",
      "line": 3,
      "remediation": "y"
    },
    {
      "id": "DF-002",
      "category": "Dockerfile",
      "severity": "PASS",
      "title": "Valid FROM Instruction Present",
      "description": ""
    }
  ]
})");
}

// ---- Overlay: files seen as if they were on disk --------------------------

// Everything of a report but the time it took and when it ended.
std::string findingsJSON(const ScanReport& r) {
  json::Value v = toJSON(r);
  return json::encode(v["findings"]) + json::encode(v["summary"]);
}

TEST(Overlay, ScansLikeTheSameFilesOnDisk) {
  const std::string secretRecipe =
      "FROM node:20\r\nENV API_TOKEN=ghp_abcdefghijklmnopqrstuvwxyz0123\r\n"
      "COPY . .\nEXPOSE 70000\nUSER 1000";
  struct OverlayCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> disk;     // written in both projects
    std::vector<std::pair<std::string, std::string>> overlay;  // written in one, overlaid in the other
  };
  const std::vector<OverlayCase> cases = {
      {"recipe and ignore file over an env file",
       {{".env", "A=1\n"}},
       {{"Dockerfile", secretRecipe}, {".dockerignore", "node_modules\n"}}},
      {"recipe only: the missing ignore file and the leak are seen",
       {{".env", "A=1\n"}},
       {{"Dockerfile", "FROM a\nCOPY . .\n"}}},
      {"ignore file only, recipe on disk",
       {{"Dockerfile", "FROM a\n"}, {".env", "A=1\n"}},
       {{".dockerignore", ".env\n.git\n*.pem\n*.key\n"}}},
      {"overlay stands in for a file on disk",
       {{"Dockerfile", "ENV SECRET=abcdefghijklmnopqrstuvwxyz\n"}},
       {{"Dockerfile", "FROM a\nUSER app\n"}}},
  };
  for (const OverlayCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProjectDir written;
    ProjectDir overlaid;
    FileOverlay overlay;
    for (const auto& [name, content] : c.disk) {
      written.write(name, content);
      overlaid.write(name, content);
    }
    for (const auto& [name, content] : c.overlay) {
      written.write(name, content);
      overlay.emplace(name, content);
    }
    Scanner onDisk(written.str());
    Scanner seen(overlaid.str(), overlay);
    const ScanReport expected = onDisk.Run();
    const ScanReport actual = seen.Run();
    EXPECT_EQ(findingsJSON(actual), findingsJSON(expected));
    EXPECT_EQ(briefs(actual.findings), briefs(expected.findings));
    // The overlay is read, never written.
    for (const auto& [name, content] : c.overlay) {
      const bool onDiskBefore = std::any_of(c.disk.begin(), c.disk.end(),
                                            [&](const auto& f) { return f.first == name; });
      EXPECT_EQ(std::filesystem::exists(overlaid.path() / name), onDiskBefore) << name;
    }
  }
}

TEST(Overlay, HeuristicSecretsReadTextLikeAFile) {
  // Line ends, the line numbering and the bound on a line are the file's.
  const std::string longLine(input::kMaxLineBytes, 'x');
  const std::vector<std::string> texts = {
      "FROM a\nENV DB_PASSWORD=Zk29vFh3PqL8sW1xYt7b\n",
      "FROM a\r\n\r\nARG AUTH_TOKEN=eyJhbGciOiJIUzI1NiJ9abcdefghij\r\n",
      "ENV API_KEY=sk-abcdefghijklmnopqrstuvwx",                              // no final line feed
      "FROM a\n" + longLine + "\nENV API_KEY=sk-abcdefghijklmnopqrstuvwx\n",  // reading ends at the long line
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 40));
    ProjectDir dir;
    dir.write("Dockerfile", text);
    EXPECT_EQ(ScanDockerfileSecretsInText(text), ScanDockerfileSecrets(dir.path() / "Dockerfile"));
  }
  EXPECT_THAT(ScanDockerfileSecretsInText(texts[1]), ElementsAreArray({"line 3: ARG AUTH_TOKEN=<redacted>"}));
}

}  // namespace
}  // namespace vt::scanner
