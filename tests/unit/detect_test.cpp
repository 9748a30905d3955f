/*
 * Tests of project detection on small directories built by ProjectDir under its base() directory.
 * Runtime matchers pick a single runtime from marker entries, and a fallback walk looks through
 * .ts files for deno.land imports; Analyze turns a project into a Detection record, which is
 * compared as JSON so that a mismatch shows every field. The detector helpers for Node scripts,
 * language versions, package managers, install commands and frameworks are tested directly as
 * well. Most suites are parameterised tables whose name field becomes the test name. Tests that
 * need symbolic links, FIFOs or permission bits are built only outside Windows.
 */
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "detect/detection.h"
#include "detect/detectors.h"
#include "detect/runtime/runtime.h"
#include "project_fixture.h"

namespace vt::detect {
namespace {

using vt::testing::ProjectDir;

// Entries to create: a path ending in "/" is a directory, anything else an
// empty file.
void populate(const ProjectDir& p, const std::vector<std::string>& entries) {
  // Directories are created with mkdir and files with write with no content, so matchers can only
  // react to names here, not to contents.
  for (const auto& e : entries) {
    if (e.ends_with('/')) {
      p.mkdir(e);
    } else {
      p.write(e);
    }
  }
}

// ---- Runtime matchers ------------------------------------------------------

struct MatcherCase {
  // Used as the gtest parameter name, so it must be a valid test name, without spaces or
  // punctuation.
  const char* name;
  // Created in order by populate; a trailing "/" makes a directory.
  std::vector<std::string> entries;
  // The expected Name() of the matched runtime, or empty when nothing should match.
  const char* runtime;  // "" = none
};

class MatcherTest : public ::testing::TestWithParam<MatcherCase> {};

// MatchRuntime yields a pointer to the matched runtime, or an error that is both ErrNoRuntime and
// carries the fixed user-facing text.
TEST_P(MatcherTest, FirstMatchingRuntimeWins) {
  const auto& c = GetParam();
  // The directory is named "api", which the PythonPackageNamedAfterDir case needs: only
  // "api/__init__.py" marks a Python project, while "other/__init__.py" does not.
  ProjectDir p("api");
  populate(p, c.entries);
  auto r = runtime::MatchRuntime(p.path());
  // An empty expected runtime means no matcher may accept the project.
  if (std::string(c.runtime).empty()) {
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(),
              "A Dockerfile was not detected in the project and we could not auto-generate one for you.");
    EXPECT_TRUE(r.error().is(runtime::ErrNoRuntime()));
  } else {
    ASSERT_TRUE(r.has_value()) << c.name;
    EXPECT_EQ((*r)->Name(), c.runtime);
  }
}

// The pairs show the order of the matchers: Go is checked before Ruby and Node, Python before
// Node, and Next.js, Bun and Deno before plain Node; package.json alone matches nothing without a
// lock file, and a directory named like a marker file (go.mod/) still counts.
INSTANTIATE_TEST_SUITE_P(
    Runtimes, MatcherTest,
    ::testing::Values(MatcherCase{"Empty", {}, ""}, MatcherCase{"MainGoWithoutGoMod", {"main.go"}, "Go"},
                      MatcherCase{"GoBeforeNode", {"go.mod", "package.json", "yarn.lock"}, "Go"},
                      MatcherCase{"GemfileAndGoMod", {"Gemfile", "go.mod"}, "Go"},
                      MatcherCase{"Cargo", {"Cargo.toml"}, "Rust"},
                      MatcherCase{"RubyNestedPath", {"config/environment.rb"}, "Ruby"},
                      MatcherCase{"PythonBeforeNode", {"requirements.txt", "yarn.lock"}, "Python"},
                      MatcherCase{"PythonPackageNamedAfterDir", {"api/__init__.py"}, "Python"},
                      MatcherCase{"PackageNamedOtherwiseIsNothing", {"other/__init__.py"}, ""},
                      MatcherCase{"PhpIndex", {"index.php"}, "PHP"}, MatcherCase{"JavaPomYaml", {"pom.yaml"}, "Java"},
                      MatcherCase{"Elixir", {"mix.exs"}, "Elixir"},
                      MatcherCase{"NextBeforeNode", {"package-lock.json", "next.config.mjs"}, "Next.js"},
                      MatcherCase{"NextBuildFolder", {".next/"}, "Next.js"},
                      MatcherCase{"DenoMarker", {"deno.jsonc"}, "Deno"},
                      MatcherCase{"BunBeforeNode", {"bun.lockb", "package-lock.json"}, "Bun"},
                      MatcherCase{"NodeNeedsLockFile", {"package.json"}, ""},
                      MatcherCase{"NodeLock", {"package.json", "pnpm-lock.yaml"}, "Node"},
                      MatcherCase{"DistFolderIsStatic", {"dist/"}, "Static"},
                      MatcherCase{"DirectoryCountsForMatchers", {"go.mod/"}, "Go"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Deno fallback walk --------------------------------------------------

constexpr const char* kImport = "import { serve } from \"https://deno.land/std@0.200.0/http/server.ts\";\n";

// One file to write and whether the walk should find a qualifying import in it.
struct DenoCase {
  const char* name;
  const char* file;
  std::string content;
  bool match;
};

class DenoLineTest : public ::testing::TestWithParam<DenoCase> {};

// Each case writes a single file, and only its content and name decide the walk's result.
TEST_P(DenoLineTest, QualifyingLine) {
  const auto& c = GetParam();
  ProjectDir p;
  p.write(c.file, c.content);
  EXPECT_EQ(runtime::denoImportsFound(p.path()), c.match);
}

// Taken together: a line qualifies when it begins in the first column with import or export,
// contains from, and names a deno.land URL; CRLF endings and a last line with no break are fine;
// ".d.ts" counts while ".TS" and ".tsx" do not; node_modules is searched and binary bytes do not
// stop reading; a 65535-byte line lets the next line count, a 65536-byte one ends that file;
// non-UTF-8 file names are still read.
INSTANTIATE_TEST_SUITE_P(
    Deno, DenoLineTest,
    ::testing::Values(
        DenoCase{"ImportAtLineStart", "src/server.ts", std::string("// server\n") + kImport, true},
        DenoCase{"IndentedImport", "server.ts", std::string("  ") + kImport, false},
        DenoCase{"ExportFrom", "lib.ts", "export { x } from \"https://deno.land/x/oak/mod.ts\";\n", true},
        DenoCase{"NoFromWord", "lib.ts", "import \"https://deno.land/x/oak/mod.ts\";\n", false},
        DenoCase{"OtherRegistry", "lib.ts", "import { x } from \"https://esm.sh/oak\";\n", false},
        DenoCase{"CrLfLine", "lib.ts", "// a\r\nimport { a } from \"https://deno.land/x/a.ts\"\r\n", true},
        DenoCase{"LastLineWithoutBreak", "lib.ts", "import { a } from \"https://deno.land/x/a.ts\"", true},
        DenoCase{"DeclarationFile", "types.d.ts", kImport, true},
        DenoCase{"UpperCaseExtension", "server.TS", kImport, false}, DenoCase{"TsxIsNotTs", "view.tsx", kImport, false},
        DenoCase{"InsideNodeModules", "node_modules/pkg/index.ts", kImport, true},
        DenoCase{"BinaryBytesBefore", "blob.ts", std::string("\0\xff\xfe\n", 4) + kImport, true},
        DenoCase{"LineOfMaxLengthMinusOne", "a.ts", std::string(65535, 'x') + "\n" + kImport, true},
        DenoCase{"TooLongLineEndsTheFile", "a.ts", std::string(65536, 'x') + "\n" + kImport, false},
        DenoCase{"NonUtf8FileName", "\xff\xfe.ts", kImport, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Links, permission bits and FIFOs: Wine makes no symbolic links (its
// CreateSymbolicLinkW is a stub), and Windows has no FIFOs or mode bits
// that bind the owner.
#if !defined(_WIN32)
TEST(DenoWalk, VisitsEntriesInByteOrderAndStopsAtFirstFailure) {
  // "a.ts" sorts before "b.ts": a dangling symlink there ends the walk with
  // false before the import in b.ts is seen; after it, the import wins.
  ProjectDir before;
  // The link's target does not exist, so it cannot be read.
  std::filesystem::create_symlink("missing-target", before.path() / "a.ts");
  before.write("b.ts", kImport);
  EXPECT_FALSE(runtime::denoImportsFound(before.path()));

  ProjectDir after;
  after.write("a.ts", kImport);
  std::filesystem::create_symlink("missing-target", after.path() / "b.ts");
  EXPECT_TRUE(runtime::denoImportsFound(after.path()));
}

// Both links point back up into the project; the walk has to finish and still reach z/main.ts,
// which sorts after every link.
TEST(DenoWalk, SymlinkLoopsAreNotFollowed) {
  ProjectDir p;
  p.mkdir("a");
  std::filesystem::create_directory_symlink("..", p.path() / "a" / "loop");
  std::filesystem::create_directory_symlink(".", p.path() / "self");
  p.write("z/main.ts", kImport);
  EXPECT_TRUE(runtime::denoImportsFound(p.path()));
}

TEST(DenoWalk, UnreadableDirectoryEndsTheWalk) {
  // Root ignores permission bits, so the directory would stay readable and the test would prove
  // nothing.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  ProjectDir p;
  p.write("a/x.ts", "// nothing\n");
  p.write("b/main.ts", kImport);
  // With every permission removed from "a", the walk fails there, and since "a" sorts before "b"
  // the import in b/main.ts is never reached.
  std::filesystem::permissions(p.path() / "a", std::filesystem::perms::none);
  EXPECT_FALSE(runtime::denoImportsFound(p.path()));
  // Permissions are restored so the fixture can delete the directory afterwards.
  std::filesystem::permissions(p.path() / "a", std::filesystem::perms::owner_all);
}

TEST(DenoWalk, FifoNamedTsIsSkippedNotOpened) {
  ProjectDir p;
  // A FIFO has no writer here, so opening it would block; the test finishing with true shows it
  // was skipped and b.ts was read.
  ASSERT_EQ(::mkfifo((p.path() / "a.ts").c_str(), 0600), 0);
  p.write("b.ts", kImport);
  EXPECT_TRUE(runtime::denoImportsFound(p.path()));
}

TEST(DenoWalk, TsLinkOutOfTheProjectIsNotRead) {
  ProjectDir p;
  std::ofstream(p.base() / "outside.ts") << kImport;
  // base() lies outside path(); the link's target holds a qualifying import, so a false result
  // means the link was not followed.
  std::filesystem::create_symlink(p.base() / "outside.ts", p.path() / "a.ts");
  EXPECT_FALSE(runtime::denoImportsFound(p.path()));
}

// A marker file is read only as the project holds it: what a link out of
// the project, a device or a FIFO would give is never read, and nothing waits.
TEST(Analyze, HostileMarkerFilesAreNotRead) {
  // Read, this content would give the Express framework and a build command; empty values in the
  // results show the marker was not read.
  const std::string express = "{\"dependencies\": {\"express\": \"4\"}, \"scripts\": {\"build\": \"x\"}}";
  struct Case {
    const char* name;
    std::function<void(const ProjectDir&)> setup;
  };
  const Case cases[] = {
      {"link out",
       [&](const ProjectDir& p) {
         std::ofstream(p.base() / "outside.json") << express;
         std::filesystem::create_symlink(p.base() / "outside.json", p.path() / "package.json");
       }},
      {"link climbing out and back",
       [&](const ProjectDir& p) {
         p.write("real.json", express);
         // The relative target leaves the project and comes back into it (the default ProjectDir
         // is named "project"), and it is still refused.
         std::filesystem::create_symlink("../project/real.json", p.path() / "package.json");
       }},
      {"device", [](const ProjectDir& p) { std::filesystem::create_symlink("/dev/zero", p.path() / "package.json"); }},
      {"fifo", [](const ProjectDir& p) { p.fifo("package.json"); }},
  };
  // In every case package.json exists by name, so the type is still nodejs even though its
  // contents stay unread.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProjectDir p;
    c.setup(p);
    const Detection d = Analyze(p.path());
    EXPECT_EQ(d.type, "nodejs");
    EXPECT_EQ(d.framework, "");
    EXPECT_EQ(d.buildCommand, "");
  }
  // A link the archive keeps is read like the file it names.
  ProjectDir kept;
  kept.write("shared/package.json", express);
  // The link stays inside the project, so its target is read and the Express dependency is
  // detected.
  std::filesystem::create_symlink("shared/package.json", kept.path() / "package.json");
  EXPECT_EQ(Analyze(kept.path()).framework, "Express");
}

#endif

// ---- Analyze ---------------------------------------------------------------

struct File {
  // A path ending in "/" stands for a directory, and its content is then ignored.
  std::string path;
  std::string content;
};

struct AnalyzeCase {
  const char* name;
  std::vector<File> files;  // a path ending in "/" is a directory
  // Fields left unset in the expected record must also be empty or default in the result.
  Detection want;
};

// Sets only the three fields every record has; every other field keeps its default value.
Detection make(std::string type, std::string display, int port) {
  Detection d;
  d.type = std::move(type);
  d.displayName = std::move(display);
  d.port = port;
  return d;
}

// The fold over the comma operator applies each edit to the copy in the order given, so a later
// edit overrides an earlier one on the same field.
Detection with(Detection d, auto&&... edits) {
  (edits(d), ...);
  return d;
}

// A lambda without captures that assigns one field; a value that names something outside would not
// compile.
#define SET(field, value) [](Detection& d) { d.field = value; }

// The record a Node project gets without a lock file: npm, the start script run through npm, npm
// ci and port 8080; several cases reuse it.
const Detection kNodeNpm = with(make("nodejs", "Node.js", 8080), SET(packageManager, "npm"),
                                SET(startCommand, "npm run start"), SET(installCommand, "npm ci"));

class AnalyzeTest : public ::testing::TestWithParam<AnalyzeCase> {};

// Files are written with their content and trailing-"/" paths become directories, so a directory
// named Dockerfile can be tested.
TEST_P(AnalyzeTest, Record) {
  const auto& c = GetParam();
  ProjectDir p("shop");
  for (const auto& f : c.files) {
    if (f.path.ends_with('/')) {
      p.mkdir(f.path);
    } else {
      p.write(f.path, f.content);
    }
  }
  EXPECT_EQ(toJSON(Analyze(p.path())).dump(), toJSON(c.want).dump());
}

// A Dockerfile overrides every other marker; a public folder makes a Node project static on port
// 80; requirements.txt makes the project Python but setup.py does not; .python-version beats
// runtime.txt; go.mod yields a version only when its go line ends in a line break; pom.xml decides
// over gradlew; a deno.land import beats package.json; with no marker the type is unknown on port
// 8080.
INSTANTIATE_TEST_SUITE_P(
    Projects, AnalyzeTest,
    ::testing::Values(
        AnalyzeCase{"DockerfileWinsOverEverything",
                    {{"Dockerfile", "FROM scratch\n"}, {"package.json", "{\"scripts\":{\"build\":\"x\"}}"}},
                    make("dockerfile", "Existing Dockerfile", 8080)},
        AnalyzeCase{"DirectoryNamedDockerfileDoesNotCount", {{"Dockerfile/", ""}, {"package.json", "{}"}}, kNodeNpm},
        AnalyzeCase{"NodeWithoutLockFileIsManual", {{"package.json", "{\"name\":\"x\"}"}}, kNodeNpm},
        AnalyzeCase{"NodeWithPublicFolderIsStatic",
                    {{"package.json", "{}"}, {"public/", ""}},
                    with(make("static", "Static Site", 80), SET(startCommand, "nginx -g 'daemon off;'"))},
        AnalyzeCase{"NextConfigWithYarn",
                    {{"next.config.mjs", ""}, {"yarn.lock", ""}, {"package.json", "{}"}},
                    with(make("nextjs", "Next.js", 3000), SET(framework, "Next.js"), SET(packageManager, "yarn"),
                         SET(startCommand, "yarn run start"), SET(buildCommand, "yarn run build"),
                         SET(installCommand, "yarn install --frozen-lockfile"))},
        AnalyzeCase{"NodeLockedWithScriptsAndVersion",
                    {{"package-lock.json", ""},
                     {".nvmrc", "v20.11.0\n"},
                     {"package.json",
                      "{\n  \"scripts\": {\"start:prod\": \"node dist\", \"build\": \"tsc\"},\n"
                      "  \"dependencies\": {\"express\": \"^4\"}\n}\n"}},
                    with(kNodeNpm, SET(framework, "Express"), SET(startCommand, "npm run start:prod"),
                         SET(buildCommand, "npm run build"), SET(nodeVersion, "20.11.0"))},
        AnalyzeCase{"PackageJsonAndRequirementsIsPython",
                    {{"package.json", "{}"}, {"requirements.txt", "Flask==3.0\n"}, {"app.py", ""}},
                    with(make("python", "Python", 8080), SET(framework, "Flask"), SET(packageManager, "pip"),
                         SET(startCommand, "python app.py"),
                         SET(installCommand, "pip install --no-cache -r requirements.txt"))},
        AnalyzeCase{"PackageJsonAndSetupPyIsNode", {{"package.json", "{}"}, {"setup.py", ""}}, kNodeNpm},
        AnalyzeCase{"GemfileAndGoModIsGo",
                    {{"Gemfile", "gem 'rails'\n"}, {"go.mod", "module x\n\ngo 1.22\n"}},
                    with(make("go", "Go", 8080), SET(goVersion, "1.22"), SET(buildCommand, "go build -o app ."),
                         SET(startCommand, "./app"))},
        AnalyzeCase{"GoModWithoutFinalLineBreak",
                    {{"go.mod", "module x\n\ngo 1.22"}},
                    with(make("go", "Go", 8080), SET(buildCommand, "go build -o app ."), SET(startCommand, "./app"))},
        AnalyzeCase{"Rails",
                    {{"Gemfile", "source 'x'\ngem \"rails\", \"~> 7\"\n"}},
                    with(make("ruby", "Ruby", 3000), SET(framework, "Rails"),
                         SET(startCommand, "rails server -b 0.0.0.0 -p ${PORT}"))},
        AnalyzeCase{"PoetryWithRequirementsInstallsWithPip",
                    {{"requirements.txt", ""},
                     {"poetry.lock", ""},
                     {"manage.py", ""},
                     {".python-version", "3.11\n"},
                     {"runtime.txt", "python-3.10.1"}},
                    with(make("python", "Python", 8080), SET(framework, "Django"), SET(packageManager, "poetry"),
                         SET(startCommand, "python manage.py runserver 0.0.0.0:${PORT}"),
                         SET(installCommand, "pip install --no-cache -r requirements.txt"),
                         SET(pythonVersion, "3.11"))},
        AnalyzeCase{
            "PdmOnly",
            {{"pdm.lock", ""}, {"runtime.txt", "python-3.11.4\n"}},
            with(make("python", "Python", 8080), SET(packageManager, "pdm"), SET(startCommand, "python main.py"),
                 SET(installCommand, "pip install --no-cache -r requirements.txt"), SET(pythonVersion, "3.11.4"))},
        AnalyzeCase{"SetupCfgOnlyReachesManual",
                    {{"setup.cfg", ""}},
                    with(make("python", "Python", 8080), SET(packageManager, "pip"),
                         SET(startCommand, "python main.py"),
                         SET(installCommand, "pip install --no-cache -r requirements.txt"))},
        AnalyzeCase{"GradleKtsOnlyReachesManual",
                    {{"build.gradle.kts", ""}},
                    with(make("java", "Java", 8080), SET(buildCommand, "gradle build -x test"))},
        AnalyzeCase{"MavenMatcher",
                    {{"pom.xml", ""}, {"gradlew", ""}},
                    with(make("java", "Java", 8080), SET(buildCommand, "mvn package -DskipTests"))},
        AnalyzeCase{"Phoenix",
                    {{"mix.exs", "{:phoenix, \"~> 1.7\"}"}},
                    with(make("elixir", "Elixir", 4000), SET(framework, "Phoenix"))},
        AnalyzeCase{"Laravel",
                    {{"composer.json", "{\"require\":{\"laravel/framework\":\"^11\"}}"}},
                    with(make("php", "PHP", 8080), SET(framework, "Laravel"))},
        AnalyzeCase{"RustMatcher",
                    {{"Cargo.toml", ""}},
                    with(make("rust", "Rust", 8080), SET(buildCommand, "cargo build --release"),
                         SET(startCommand, "./target/release/app"))},
        AnalyzeCase{"Bun",
                    {{"bun.lock", ""}},
                    with(make("bun", "Bun", 8080), SET(packageManager, "bun"), SET(startCommand, "bun run start"),
                         SET(installCommand, "bun install"))},
        AnalyzeCase{"DenoByImport",
                    {{"package.json", "{}"}, {"src/app.ts", kImport}},
                    with(make("deno", "Deno", 8080), SET(startCommand, "deno run --allow-net main.ts"))},
        AnalyzeCase{"NothingIsUnknown", {{"README.md", "# hi"}, {"notes/", ""}}, make("unknown", "Unknown", 8080)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Analyze, ManualNextJsKeepsNodeTypeOnPort3000) {
  // Every Next.js config file is also a matcher marker, so only the manual
  // chain on its own shows this rule.
  ProjectDir p;
  p.write("package.json", "{}");
  p.write("next.config.ts");
  // manualDetect skips the runtime matchers, which otherwise claim next.config.ts as the Next.js
  // runtime first.
  const Detection d = manualDetect(p.path());
  EXPECT_EQ(d.type, "nodejs");
  EXPECT_EQ(d.framework, "Next.js");
  EXPECT_EQ(d.port, 3000);
}

TEST(Analyze, UnreadableOrMissingDirectoryIsUnknown) {
  // A directory that cannot be read gives the unknown record rather than an error.
  EXPECT_EQ(Analyze("/nonexistent/vt-detect-test").type, "unknown");
}

// ---- Detectors -------------------------------------------------------------

struct ScriptCase {
  const char* name;
  std::string packageJson;
  // The expected build command, or empty when no build script qualifies.
  const char* build;
  const char* start;
};

class NodeScriptTest : public ::testing::TestWithParam<ScriptCase> {};

// The package manager is passed in and goes into every command as "<manager> run <script>".
TEST_P(NodeScriptTest, BuildAndStartFromScriptsKeys) {
  const auto& c = GetParam();
  ProjectDir p;
  p.write("package.json", c.packageJson);
  EXPECT_EQ(nodeBuildCommand(p.path(), "pnpm"), c.build);
  EXPECT_EQ(nodeStartCommand(p.path(), "pnpm"), c.start);
}

// Only keys of the top-level "scripts" object count, and not values, dependencies, the package
// name or nested objects; build keys are ranked in a fixed order in which build:production and
// build:prod come before plain build; serve comes before start; prebuild and postbuild are not
// build scripts; invalid JSON or a non-object "scripts" gives no build and the default start; a
// leading byte order mark is skipped.
INSTANTIATE_TEST_SUITE_P(
    Scripts, NodeScriptTest,
    ::testing::Values(ScriptCase{"NoScripts", "{}", "", "pnpm run start"},
                      ScriptCase{"QuotedBuildAsAValue", "{\"files\": [\"build\"]}", "", "pnpm run start"},
                      ScriptCase{"DependencyNamedBuildProd",
                                 "{\"scripts\": {\"build\": \"tsc\"}, \"devDependencies\": {\"build-prod\": \"^1\"}}",
                                 "pnpm run build", "pnpm run start"},
                      ScriptCase{"PackageNamedBuild", "{\"name\": \"build\", \"scripts\": {\"test\": \"x\"}}", "",
                                 "pnpm run start"},
                      ScriptCase{"ScriptValueNamedBuild", "{\"scripts\": {\"compile\": \"build\"}}", "",
                                 "pnpm run start"},
                      ScriptCase{"ScriptsOutsideTheTopLevel",
                                 "{\"config\": {\"scripts\": {\"build:prod\": \"x\"}}, \"scripts\": {}}", "",
                                 "pnpm run start"},
                      ScriptCase{"ScriptsThatAreNotAnObject", "{\"scripts\": [\"build\"]}", "", "pnpm run start"},
                      ScriptCase{"NotJSON", "{\"scripts\": {\"build\": ", "", "pnpm run start"},
                      ScriptCase{"PrebuildAndPostbuildOnly",
                                 "{\"scripts\": {\"prebuild\": \"a\", \"postbuild\": \"b\"}}", "", "pnpm run start"},
                      ScriptCase{"FirstInTheFixedOrderAmongScripts",
                                 "{\"scripts\": {\"build\": \"a\", \"build-production\": \"b\", "
                                 "\"build:production\": \"c\"}}",
                                 "pnpm run build:production", "pnpm run start"},
                      ScriptCase{"ByteOrderMark", "\xEF\xBB\xBF{\"scripts\": {\"build-prod\": \"x\"}}",
                                 "pnpm run build-prod", "pnpm run start"},
                      ScriptCase{"BuildProdWinsWhateverItsPosition",
                                 "{\"scripts\": {\"build\": \"a\", \"start\": \"b\", \"build:prod\": \"c\"}}",
                                 "pnpm run build:prod", "pnpm run start"},
                      ScriptCase{"UnquotedWordDoesNotCount",
                                 "{\"scripts\": {\"prebuild\": \"x\", \"dev\": \"start it\"}}", "", "pnpm run start"},
                      ScriptCase{"ServeBeforeStart",
                                 "{\"scripts\": {\"start\": \"a\", \"preview\": \"b\", \"serve\": \"c\"}}", "",
                                 "pnpm run serve"},
                      ScriptCase{"DependencyNamedServe",
                                 "{\"scripts\": {\"start\": \"node .\"}, \"dependencies\": {\"serve\": \"^14\"}}",
                                 "", "pnpm run start"},
                      ScriptCase{"PreviewOnlyAsAValue", "{\"scripts\": {\"dev\": \"preview\"}}", "",
                                 "pnpm run start"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NodeScripts, NoPackageJson) {
  ProjectDir p;
  // Without a package.json there is no build command, but the start command still falls back to
  // the manager's "run start".
  EXPECT_EQ(nodeBuildCommand(p.path(), "npm"), "");
  EXPECT_EQ(nodeStartCommand(p.path(), "yarn"), "yarn run start");
}

struct VersionCase {
  const char* name;
  std::vector<File> files;
  const char* version;
};

class NodeVersionTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(NodeVersionTest, Rules) {
  ProjectDir p;
  // Each case writes only its files into a fresh directory, so its version source is the only one.
  for (const auto& f : GetParam().files) p.write(f.path, f.content);
  EXPECT_EQ(nodeVersion(p.path()), GetParam().version);
}

// .nvmrc is read first, with a leading "v" removed; a blank .nvmrc falls through to .node-version,
// which is trimmed the same way; after that engines.node in package.json is used, with range signs
// such as >=, ^ and ~ dropped and the colon allowed on a later line; "@types/node" is not read as
// node; .nvmrc gives only its first line.
INSTANTIATE_TEST_SUITE_P(
    Versions, NodeVersionTest,
    ::testing::Values(
        VersionCase{"NvmrcWithV", {{".nvmrc", "v20.11.0\n"}, {".node-version", "18"}}, "20.11.0"},
        VersionCase{"EmptyNvmrcFallsThrough", {{".nvmrc", "  \n"}, {".node-version", " v18.2 \n"}}, "18.2"},
        VersionCase{"EnginesRange", {{"package.json", "{\n  \"engines\": {\n    \"node\": \">=20\",\n  }\n}"}}, "20"},
        VersionCase{"EnginesCaret", {{"package.json", "{\"engines\": {\n\"node\": \"^18.17\"\n}}"}}, "18.17"},
        VersionCase{"ColonOnALaterLine", {{"package.json", "\"node\"\n  : \"~16\",\n"}}, "16"},
        VersionCase{"TypesNodeIsNotNode", {{"package.json", "{\"@types/node\": \"^20\"}"}}, ""},
        VersionCase{"EnginesOnOneLine", {{"package.json", "{\"engines\": {\"node\": \">=18\"}}"}}, "18"},
        VersionCase{"NvmrcWithSecondLine", {{".nvmrc", "20\n# lts\n"}}, "20"}, VersionCase{"Nothing", {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Detectors, PythonVersionFiles) {
  ProjectDir p;
  EXPECT_EQ(pythonVersion(p.path()), "");
  p.write("runtime.txt", "python-3.11.4\n");
  // runtime.txt gives the version with its "python-" prefix removed.
  EXPECT_EQ(pythonVersion(p.path()), "3.11.4");
  p.write(".python-version", "\n3.12.1\n3.11.0\n");  // several versions: the first is the project's
  // Once .python-version exists it wins over runtime.txt; its blank first line is skipped.
  EXPECT_EQ(pythonVersion(p.path()), "3.12.1");
}

TEST(Detectors, PackageManagersAndInstallCommands) {
  ProjectDir p;
  EXPECT_EQ(nodePackageManager(p.path()), "npm");
  EXPECT_EQ(pythonPackageManager(p.path()), "pip");
  // The files are added step by step, so each block of checks shows which lock file wins over the
  // ones already there.
  p.write("bun.lockb");
  p.write("Pipfile.lock");
  EXPECT_EQ(nodePackageManager(p.path()), "bun");
  EXPECT_EQ(pythonPackageManager(p.path()), "pipenv");
  EXPECT_EQ(pythonInstallCommand(p.path()), "pip install pipenv && pipenv install --system --deploy");
  p.write("yarn.lock");
  p.write("uv.lock");
  // yarn.lock beats bun.lockb, and uv.lock beats Pipfile.lock.
  EXPECT_EQ(nodePackageManager(p.path()), "yarn");
  EXPECT_EQ(pythonPackageManager(p.path()), "uv");
  EXPECT_EQ(pythonInstallCommand(p.path()), "pip install uv && uv sync --no-dev");
  EXPECT_EQ(nodeInstallCommand("bun"), "bun install");
  EXPECT_EQ(nodeInstallCommand("pnpm"), "pnpm install --frozen-lockfile");
  // An empty manager gives the npm command.
  EXPECT_EQ(nodeInstallCommand(""), "npm ci");
}

TEST(Detectors, FrameworkMarkersInOrder) {
  ProjectDir p;
  p.write("package.json", "{\"dependencies\": {\"@nestjs/core\": \"10\"}}");
  // A dependency names the framework when no config file says otherwise.
  EXPECT_EQ(nodeFramework(p.path()), "NestJS");
  p.write("vite.config.ts");
  // A Vite config file overrides the NestJS dependency.
  EXPECT_EQ(nodeFramework(p.path()), "Vite");
  p.write("svelte.config.js");
  // svelte.config.js is checked before the Vite config.
  EXPECT_EQ(nodeFramework(p.path()), "SvelteKit");

  p.write("pyproject.toml", "dependencies = [\"fastapi\"]");
  EXPECT_EQ(pythonFramework(p.path()), "FastAPI");
  // The package name in requirements.txt matches in any letter case.
  p.write("requirements.txt", "FastAPI\n");
  EXPECT_EQ(pythonFramework(p.path()), "FastAPI");
  p.write("requirements.txt", "django\n");  // requirements.txt only knows Flask and FastAPI
  EXPECT_EQ(pythonFramework(p.path()), "FastAPI");
  p.write("Gemfile", "gem 'sinatra'");
  EXPECT_EQ(rubyFramework(p.path()), "Sinatra");
  p.write("composer.json", "symfony/console");
  EXPECT_EQ(phpFramework(p.path()), "Symfony");
}

// The keys follow the Detection field order rather than the alphabet, unset strings encode as "",
// and envVars is null when it is not set.
TEST(Detection, JsonKeysInFieldOrder) {
  EXPECT_EQ(toJSON(kNodeNpm).dump(),
            "{\"type\":\"nodejs\",\"displayName\":\"Node.js\",\"framework\":\"\",\"port\":8080,"
            "\"startCommand\":\"npm run start\",\"buildCommand\":\"\",\"installCommand\":\"npm ci\","
            "\"nodeVersion\":\"\",\"pythonVersion\":\"\",\"goVersion\":\"\",\"packageManager\":\"npm\","
            "\"envVars\":null}");
}

}  // namespace
}  // namespace vt::detect
