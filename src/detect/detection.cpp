/*
 * Builds the Detection record for a project directory in three stages tried in order: an existing
 * Dockerfile, then a runtime matcher whose name picks a builder from a fixed table, then a chain
 * of marker-file checks. Every builder starts from base, which sets type, display name and default
 * port, and then fills in only the commands, versions and framework that apply, using the shared
 * detectors. toJSON flattens the finished record into an object with a fixed set of keys.
 */
#include "detect/detection.h"

#include <functional>
#include <map>
#include <optional>

#include "detect/detectors.h"
#include "detect/fs.h"
#include "detect/runtime/runtime.h"
#include "json/value.h"

namespace vt::detect {

namespace fs = std::filesystem;

namespace {

// Framework, commands, versions and package manager stay empty here; each builder sets only what
// its runtime uses.
Detection base(std::string_view type, std::string displayName, int port) {
  Detection d;
  d.type = std::string(type);
  d.displayName = std::move(displayName);
  d.port = port;
  return d;
}

Detection goDetection(const fs::path& dir) {
  Detection d = base(types::Go, "Go", 8080);
  d.goVersion = goVersion(dir);
  d.buildCommand = "go build -o app .";
  d.startCommand = "./app";
  return d;
}

Detection nodeDetection(const fs::path& dir) {
  Detection d = base(types::NodeJS, "Node.js", 8080);
  d.framework = nodeFramework(dir);
  d.packageManager = nodePackageManager(dir);
  // The start and build commands need packageManager, so it must be set before them.
  d.startCommand = nodeStartCommand(dir, d.packageManager);
  d.buildCommand = nodeBuildCommand(dir, d.packageManager);
  d.installCommand = nodeInstallCommand(d.packageManager);
  d.nodeVersion = nodeVersion(dir);
  return d;
}

// Unlike nodeDetection, these commands do not look at package.json's scripts; with pnpm they are
// always "pnpm run start" and "pnpm run build".
Detection nextDetection(const fs::path& dir) {
  Detection d = base(types::NextJS, "Next.js", 3000);
  d.framework = "Next.js";
  d.packageManager = nodePackageManager(dir);
  d.startCommand = d.packageManager + " run start";
  d.buildCommand = d.packageManager + " run build";
  d.installCommand = nodeInstallCommand(d.packageManager);
  d.nodeVersion = nodeVersion(dir);
  return d;
}

Detection pythonDetection(const fs::path& dir) {
  Detection d = base(types::Python, "Python", 8080);
  d.framework = pythonFramework(dir);
  d.packageManager = pythonPackageManager(dir);
  d.startCommand = pythonStartCommand(dir);
  d.installCommand = pythonInstallCommand(dir);
  d.pythonVersion = pythonVersion(dir);
  return d;
}

Detection rubyDetection(const fs::path& dir) {
  Detection d = base(types::Ruby, "Ruby", 3000);
  d.framework = rubyFramework(dir);
  d.startCommand = rubyStartCommand(d.framework);
  return d;
}

// The directory is not read; the commands are the same for every Rust project.
Detection rustDetection(const fs::path&) {
  Detection d = base(types::Rust, "Rust", 8080);
  d.buildCommand = "cargo build --release";
  d.startCommand = "./target/release/app";
  return d;
}

Detection phpDetection(const fs::path& dir) {
  Detection d = base(types::PHP, "PHP", 8080);
  d.framework = phpFramework(dir);
  return d;
}

Detection javaDetection(const fs::path& dir) {
  Detection d = base(types::Java, "Java", 8080);
  d.buildCommand = javaBuildCommand(dir);
  return d;
}

Detection elixirDetection(const fs::path& dir) {
  Detection d = base(types::Elixir, "Elixir", 4000);
  d.framework = elixirFramework(dir);
  return d;
}

// No start command here; only the runtime table's Static entry adds one, so a static site found by
// the manual chain has none.
Detection staticDetection() { return base(types::Static, "Static Site", 80); }

Detection unknownDetection() { return base(types::Unknown, "Unknown", 8080); }

using Builder = std::function<Detection(const fs::path&)>;

// Runtime name -> the record it selects.
const std::map<std::string, Builder, std::less<>>& runtimeRecords() {
  // Built once on first use. The transparent comparator lets find take the matcher's name without
  // first building a std::string key.
  static const std::map<std::string, Builder, std::less<>> table = {
      {"Go", goDetection},
      {"Bun",
       [](const fs::path&) {
         Detection d = base(types::Bun, "Bun", 8080);
         d.packageManager = "bun";
         d.startCommand = "bun run start";
         d.installCommand = "bun install";
         return d;
       }},
      {"PHP", phpDetection},
      {"Node", nodeDetection},
      {"Ruby", rubyDetection},
      {"Rust", rustDetection},
      {"Deno",
       [](const fs::path&) {
         Detection d = base(types::Deno, "Deno", 8080);
         d.startCommand = "deno run --allow-net main.ts";
         return d;
       }},
      {"Java", javaDetection},
      {"Elixir", elixirDetection},
      {"Python", pythonDetection},
      {"Static",
       [](const fs::path&) {
         Detection d = staticDetection();
         d.startCommand = "nginx -g 'daemon off;'";
         return d;
       }},
      {"Next.js", nextDetection},
  };
  return table;
}

// Returns nullopt when no matcher applies or the matched name has no entry in the table, and in
// both cases Analyze falls back to the manual chain.
std::optional<Detection> detectWithRuntimeMatchers(const fs::path& dir, const runtime::DenoSearch& denoSearch) {
  auto matched = runtime::MatchRuntime(dir, denoSearch);
  if (!matched) return std::nullopt;
  const auto& table = runtimeRecords();
  const auto it = table.find((*matched)->Name());
  if (it == table.end()) return std::nullopt;
  return it->second(dir);
}

}  // namespace

Detection manualDetect(const fs::path& dir) {
  // True at the first listed name that exists and is not a directory.
  const auto has = [&](std::initializer_list<const char*> names) {
    for (const char* n : names) {
      if (fileExists(dir / n)) return true;
    }
    return false;
  };
  // package.json is checked first, so a directory holding both package.json and requirements.txt
  // is Node. A Next.js config only changes the port to 3000; the type stays nodejs and the
  // commands stay Node's.
  if (has({"package.json"})) {
    Detection d = nodeDetection(dir);
    if (d.framework == "Next.js") d.port = 3000;
    return d;
  }
  if (has({"requirements.txt", "pyproject.toml", "Pipfile", "setup.py", "setup.cfg"})) return pythonDetection(dir);
  if (has({"go.mod"})) return goDetection(dir);
  if (has({"Cargo.toml"})) return rustDetection(dir);
  if (has({"Gemfile"})) return rubyDetection(dir);
  if (has({"composer.json"})) return phpDetection(dir);
  if (has({"pom.xml", "build.gradle", "build.gradle.kts"})) return javaDetection(dir);
  if (has({"mix.exs"})) return elixirDetection(dir);
  if (has({"index.html"})) return staticDetection();
  return unknownDetection();
}

Detection Analyze(const fs::path& dir) {
  // The default search scans the tree for Deno imports. The lambda captures dir by reference,
  // which holds because it can run only inside this call.
  return Analyze(dir, [&dir] { return runtime::denoImportsFound(dir); });
}

Detection existingDockerfile() { return base(types::Dockerfile, "Existing Dockerfile", 8080); }

Detection Analyze(const fs::path& dir, const std::function<bool()>& denoSearch) {
  // A Dockerfile takes precedence over every other marker, including package.json.
  if (fileExists(dir / "Dockerfile")) return existingDockerfile();
  if (auto d = detectWithRuntimeMatchers(dir, denoSearch)) return std::move(*d);
  return manualDetect(dir);
}

json::Value toJSON(const Detection& d) {
  json::Value v = json::Value::object();
  v["type"] = d.type;
  v["displayName"] = d.displayName;
  v["framework"] = d.framework;
  v["port"] = d.port;
  v["startCommand"] = d.startCommand;
  v["buildCommand"] = d.buildCommand;
  v["installCommand"] = d.installCommand;
  v["nodeVersion"] = d.nodeVersion;
  v["pythonVersion"] = d.pythonVersion;
  v["goVersion"] = d.goVersion;
  v["packageManager"] = d.packageManager;
  // An empty list becomes JSON null; any other list becomes an array.
  v["envVars"] = d.envVars.empty() ? json::Value() : json::Value(d.envVars);
  return v;
}

}  // namespace vt::detect
