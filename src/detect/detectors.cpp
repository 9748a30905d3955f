/*
 * Answers the per-language questions that detection asks by checking marker files and scanning
 * their text. Most answers come from the first hit in a fixed order of candidates, so that order
 * decides when several markers are present. The text checks are plain substring searches; only the
 * script lookup parses package.json as JSON. The version readers trim what they find and cut it at
 * the first line break or double quote. A missing or unreadable file reads as "" and leads to an
 * empty answer or a fixed default.
 */
#include "detect/detectors.h"

#include <initializer_list>
#include <utility>
#include <vector>

#include "core/utf8.h"
#include "detect/fs.h"
#include "json/parse.h"

namespace vt::detect {

namespace {

// Returns true at the first name that exists as a non-directory.
bool anyFile(const Dir& dir, std::initializer_list<const char*> names) {
  for (const char* n : names) {
    if (fileExists(dir / n)) return true;
  }
  return false;
}

// The match is case-sensitive, which is why callers list each spelling they accept.
bool containsAny(std::string_view text, std::initializer_list<std::string_view> words) {
  for (auto w : words) {
    if (text.find(w) != std::string_view::npos) return true;
  }
  return false;
}

// Removes at most one copy of the prefix.
std::string_view trimPrefix(std::string_view s, std::string_view prefix) {
  if (s.starts_with(prefix)) s.remove_prefix(prefix.size());
  return s;
}

// The first of `names` that package.json's "scripts" object defines, or ""
// (also when the file is not a JSON object): a name that appears only as a
// dependency or a value names no script that npm could run.
std::string_view firstDefinedScript(const Dir& dir, std::initializer_list<std::string_view> names) {
  if (!fileExists(dir / "package.json")) return {};
  const std::string text = readText(dir, "package.json");
  // npm reads a file saved with a byte-order mark as if it had none.
  const core::Result<json::Value> doc = json::parse(trimPrefix(text, "\xEF\xBB\xBF"));
  if (!doc || !doc->is_object()) return {};
  const auto scripts = doc->find("scripts");
  if (scripts == doc->end() || !scripts->is_object()) return {};
  for (auto n : names) {
    // The order of `names` decides, not the order in the file: if both "build" and "build:prod"
    // are defined, "build:prod" is returned. The view points at a string literal from `names`, so
    // it stays valid after the parsed document is gone.
    if (scripts->contains(n)) return n;
  }
  return {};
}

std::string runScript(std::string_view pm, std::string_view script) {
  return std::string(pm) + " run " + std::string(script);
}

// A trimmed version text never holds a line break or a double quote; when
// the rules leave one (a multi-version .python-version, an engines object
// written on one line) only the text before it is a version, and anything
// after it would break the recipe's FROM line.
std::string_view cutAtStray(std::string_view v) { return core::trimSpace(v.substr(0, v.find_first_of("\r\n\""))); }

// A version file: trimmed, one leading "v" removed.
std::string versionFile(const Dir& dir, std::string_view name) {
  // An .nvmrc holding "v20.11.0\n" gives "20.11.0".
  const std::string text = readText(dir, name);
  return std::string(cutAtStray(trimPrefix(core::trimSpace(text), "v")));
}

// The engines rule: the rest of the line after the first ":" that follows
// the first quoted "node", cleaned of quotes, commas, spaces and a range
// operator.
std::string packageJsonNodeVersion(const Dir& dir) {
  if (!fileExists(dir / "package.json")) return {};
  const std::string text = readText(dir, "package.json");
  // Takes the first quoted "node" anywhere in the text, wherever it appears.
  const auto key = text.find("\"node\"");
  if (key == std::string::npos) return {};
  const auto colon = text.find(':', key);
  if (colon == std::string::npos) return {};
  std::string_view rest = std::string_view(text).substr(colon + 1);
  rest = rest.substr(0, rest.find('\n'));
  rest = core::trimSpace(rest);
  // With `"node": ">=18",` the rest of the line after the colon is `">=18",`. Stripping the quotes
  // and comma at both ends leaves `>=18`, and removing the operator leaves "18". A closing brace
  // on the same line is not stripped here; cutAtStray removes it at the leftover quote.
  const auto isCut = [](char c) { return c == '"' || c == ',' || c == ' '; };
  while (!rest.empty() && isCut(rest.front())) rest.remove_prefix(1);
  while (!rest.empty() && isCut(rest.back())) rest.remove_suffix(1);
  // At most one operator is removed, tried in the order >=, ^, ~; "^20.1" gives "20.1".
  rest = trimPrefix(rest, ">=");
  rest = trimPrefix(rest, "^");
  rest = trimPrefix(rest, "~");
  return std::string(cutAtStray(rest));
}

}  // namespace

std::string nodeFramework(const Dir& dir) {
  struct ConfigMarker {
    std::vector<const char*> files;
    const char* framework;
  };
  // The first row with any existing file wins, so a project with both a Next.js config and a Vite
  // config is Next.js.
  static const ConfigMarker byConfig[] = {
      {{"next.config.js", "next.config.ts", "next.config.mjs"}, "Next.js"},
      {{"nuxt.config.js", "nuxt.config.ts"}, "Nuxt"},
      {{"svelte.config.js"}, "SvelteKit"},
      {{"remix.config.js", "remix.config.ts"}, "Remix"},
      {{"astro.config.mjs", "astro.config.js"}, "Astro"},
      {{"vite.config.js", "vite.config.ts"}, "Vite"},
  };
  for (const auto& marker : byConfig) {
    for (const char* f : marker.files) {
      if (fileExists(dir / f)) return marker.framework;
    }
  }
  if (!fileExists(dir / "package.json")) return {};
  const std::string text = readText(dir, "package.json");
  // Only quoted names count, so "express-session" alone does not make the project Express.
  if (containsQuoted(text, "express")) return "Express";
  if (containsQuoted(text, "fastify")) return "Fastify";
  if (containsQuoted(text, "nestjs") || containsQuoted(text, "@nestjs/core")) return "NestJS";
  return {};
}

std::string pythonFramework(const Dir& dir) {
  // manage.py decides Django before any dependency file is read.
  if (fileExists(dir / "manage.py")) return "Django";
  if (fileExists(dir / "requirements.txt")) {
    const std::string text = readText(dir, "requirements.txt");
    // If requirements.txt exists but names none of these, pyproject.toml is still checked.
    if (containsAny(text, {"flask", "Flask"})) return "Flask";
    if (containsAny(text, {"fastapi", "FastAPI"})) return "FastAPI";
  }
  if (fileExists(dir / "pyproject.toml")) {
    const std::string text = readText(dir, "pyproject.toml");
    if (containsAny(text, {"django", "Django"})) return "Django";
    if (containsAny(text, {"flask", "Flask"})) return "Flask";
    if (containsAny(text, {"fastapi", "FastAPI"})) return "FastAPI";
  }
  return {};
}

std::string rubyFramework(const Dir& dir) {
  if (!fileExists(dir / "Gemfile")) return {};
  const std::string text = readText(dir, "Gemfile");
  // Any mention at all counts, including a comment; the match is case-sensitive.
  if (containsAny(text, {"rails"})) return "Rails";
  if (containsAny(text, {"sinatra"})) return "Sinatra";
  return {};
}

std::string phpFramework(const Dir& dir) {
  if (!fileExists(dir / "composer.json")) return {};
  const std::string text = readText(dir, "composer.json");
  if (containsAny(text, {"laravel"})) return "Laravel";
  if (containsAny(text, {"symfony"})) return "Symfony";
  return {};
}

std::string elixirFramework(const Dir& dir) {
  if (!fileExists(dir / "mix.exs")) return {};
  return containsAny(readText(dir, "mix.exs"), {":phoenix"}) ? "Phoenix" : "";
}

std::string nodePackageManager(const Dir& dir) {
  // If several lock files exist, pnpm beats yarn and yarn beats bun.
  if (fileExists(dir / "pnpm-lock.yaml")) return "pnpm";
  if (fileExists(dir / "yarn.lock")) return "yarn";
  if (fileExists(dir / "bun.lockb")) return "bun";
  return "npm";
}

std::string pythonPackageManager(const Dir& dir) {
  if (fileExists(dir / "uv.lock")) return "uv";
  if (fileExists(dir / "poetry.lock")) return "poetry";
  if (fileExists(dir / "Pipfile.lock")) return "pipenv";
  if (fileExists(dir / "pdm.lock")) return "pdm";
  return "pip";
}

std::string nodeBuildCommand(const Dir& dir, std::string_view pm) {
  const auto script = firstDefinedScript(dir,
                                         {"build:prod", "build:production", "build-prod", "build-production", "build"});
  // "" means the project gets no build step.
  return script.empty() ? std::string() : runScript(pm, script);
}

std::string nodeStartCommand(const Dir& dir, std::string_view pm) {
  const auto script = firstDefinedScript(
      dir, {"serve", "start:prod", "start:production", "start-prod", "start-production", "preview", "start"});
  // Always returns a command. If the scripts define "start" and "serve", the result is "npm run
  // serve"; if they define neither, it is still "npm run start".
  return runScript(pm, script.empty() ? std::string_view("start") : script);
}

std::string nodeInstallCommand(std::string_view pm) {
  if (pm == "bun") return "bun install";
  if (pm == "pnpm") return "pnpm install --frozen-lockfile";
  if (pm == "yarn") return "yarn install --frozen-lockfile";
  return "npm ci";
}

std::string pythonStartCommand(const Dir& dir) {
  // ${PORT} is kept as literal text in the command.
  if (fileExists(dir / "manage.py")) return "python manage.py runserver 0.0.0.0:${PORT}";
  for (const char* f : {"main.py", "app.py", "application.py"}) {
    if (fileExists(dir / f)) return std::string("python ") + f;
  }
  // Falls back to main.py even when that file does not exist.
  return "python main.py";
}

std::string pythonInstallCommand(const Dir& dir) {
  constexpr const char* kPip = "pip install --no-cache -r requirements.txt";
  // requirements.txt takes precedence over every lock file; a project that has only pdm.lock gets
  // pip.
  if (fileExists(dir / "requirements.txt")) return kPip;
  if (fileExists(dir / "uv.lock")) return "pip install uv && uv sync --no-dev";
  if (fileExists(dir / "poetry.lock")) return "pip install poetry && poetry install --no-dev";
  if (fileExists(dir / "Pipfile.lock")) return "pip install pipenv && pipenv install --system --deploy";
  return kPip;
}

std::string javaBuildCommand(const Dir& dir) {
  if (fileExists(dir / "pom.xml")) return "mvn package -DskipTests";
  if (anyFile(dir, {"build.gradle", "build.gradle.kts"})) return "gradle build -x test";
  return {};
}

std::string rubyStartCommand(std::string_view framework) {
  // Any framework other than exactly "Rails", including "", gives "ruby app.rb".
  return framework == "Rails" ? "rails server -b 0.0.0.0 -p ${PORT}" : "ruby app.rb";
}

std::string nodeVersion(const Dir& dir) {
  // An empty or unreadable .nvmrc falls through to .node-version, and then to package.json's
  // engines.
  for (const char* f : {".nvmrc", ".node-version"}) {
    std::string v = versionFile(dir, f);
    if (!v.empty()) return v;
  }
  return packageJsonNodeVersion(dir);
}

std::string pythonVersion(const Dir& dir) {
  // Unlike the Node files, a leading "v" is kept here.
  std::string v(cutAtStray(core::trimSpace(readText(dir, ".python-version"))));
  if (!v.empty()) return v;
  const std::string runtime = readText(dir, "runtime.txt");
  // "python-3.11.4" in runtime.txt gives "3.11.4".
  return std::string(cutAtStray(trimPrefix(core::trimSpace(runtime), "python-")));
}

std::string goVersion(const Dir& dir) {
  const std::string text = readText(dir, "go.mod");
  // Takes the first "go " anywhere in the text. "go 1.22\n" gives "1.22".
  const auto at = text.find("go ");
  if (at == std::string::npos) return {};
  const auto from = at + 3;
  const auto end = text.find_first_of("\r\n", from);
  // The version must be followed by a line break; without one the result is "".
  if (end == std::string::npos) return {};
  return std::string(core::trimSpace(std::string_view(text).substr(from, end - from)));
}

}  // namespace vt::detect
