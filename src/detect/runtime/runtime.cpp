/*
 * Builds the fixed, ordered list of runtime matchers once and picks the first that recognises a
 * directory. Most matchers are plain PathMatchers that answer true when any of their relative
 * paths exists under the directory. PythonMatcher also tries paths inside a folder named after the
 * directory, and DenoMatcher falls back to a search of the tree for registry imports. MatchRuntime
 * walks allRuntimes() in order and calls MatchWith on each, so only the Deno matcher uses the
 * supplied search. The first match wins, so the push order in makeRuntimes is the tie-break.
 */
#include "detect/runtime/runtime.h"

#include <algorithm>
#include <initializer_list>

#include "core/native_files.h"
#include "detect/fs.h"

namespace vt::detect::runtime {

namespace fs = std::filesystem;

namespace {

// A matcher that answers true as soon as one of its relative paths exists
// (a directory of that name counts as well as a file).
class PathMatcher : public Runtime {
 public:
  // Each C string becomes a path once here, so Match only joins and tests.
  PathMatcher(RuntimeName name, std::initializer_list<const char*> paths) : name_(std::move(name)) {
    for (const char* p : paths) paths_.emplace_back(p);
  }
  bool Match(const fs::path& dir) const override { return anyExists(dir, paths_); }
  RuntimeName Name() const override { return name_; }

 protected:
  // Stops at the first path that exists; an empty list answers false. It is protected so
  // subclasses can test paths they build at match time.
  static bool anyExists(const fs::path& dir, const std::vector<fs::path>& rel) {
    for (const auto& p : rel) {
      if (pathExists(dir / p)) return true;
    }
    return false;
  }

 private:
  RuntimeName name_;
  std::vector<fs::path> paths_;
};

// The last element of a directory path, ignoring trailing separators ("/"
// for the root), as the package folder of a Python project is named after it.
std::string baseName(const fs::path& dir) {
  // Works on text so that trailing separators can be trimmed: "/srv/shop/" trims to "/srv/shop"
  // and yields "shop", while "///" trims to "/" and is returned whole.
  std::string s = core::native::textOfPath(dir);
  // Where the native separator is not '/', separators become '/' first, so the trimming and the
  // rfind below see one kind.
  if constexpr (fs::path::preferred_separator != '/') {
    std::replace(s.begin(), s.end(), static_cast<char>(fs::path::preferred_separator), '/');
  }
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  // An empty path yields ".".
  if (s.empty()) return ".";
  if (s == "/") return s;
  const auto slash = s.rfind('/');
  return slash == std::string::npos ? s : s.substr(slash + 1);
}

class PythonMatcher : public PathMatcher {
 public:
  PythonMatcher()
      : PathMatcher("Python", {"requirements.txt", "poetry.lock", "uv.lock", "Pipfile.lock", "pyproject.toml",
                               "pdm.lock", "main.py", "app.py", "application.py", "app/__init__.py"}) {}
  bool Match(const fs::path& dir) const override {
    if (PathMatcher::Match(dir)) return true;
    // For a directory named "shop", this tries shop/app.py, shop/application.py, shop/main.py and
    // shop/__init__.py.
    const fs::path pkg = core::native::pathFromText(baseName(dir));
    return anyExists(dir, {pkg / "app.py", pkg / "application.py", pkg / "main.py", pkg / "__init__.py"});
  }
};

class DenoMatcher : public PathMatcher {
 public:
  DenoMatcher() : PathMatcher("Deno", {"deno.json", "deno.jsonc", "deno.lock", "deps.ts", "mod.ts"}) {}
  // The tree search runs only when no marker file exists.
  bool Match(const fs::path& dir) const override { return PathMatcher::Match(dir) || denoImportsFound(dir); }
  // The same decision with the caller's search, for example one over a tree it has already walked,
  // so the tree is not walked a second time.
  bool MatchWith(const fs::path& dir, const DenoSearch& search) const override {
    return PathMatcher::Match(dir) || search();
  }
};

// The order of the pushes is the order of the tries. Static is pushed last, so a directory holding
// both dist and go.mod matches Go.
std::vector<std::unique_ptr<Runtime>> makeRuntimes() {
  std::vector<std::unique_ptr<Runtime>> r;
  r.push_back(std::make_unique<PathMatcher>("Go", std::initializer_list<const char*>{"go.mod", "main.go"}));
  r.push_back(std::make_unique<PathMatcher>("Rust", std::initializer_list<const char*>{"Cargo.toml"}));
  r.push_back(
      std::make_unique<PathMatcher>("Ruby", std::initializer_list<const char*>{"Gemfile", "Gemfile.lock", "Rakefile",
                                                                               "config.ru", "config/environment.rb"}));
  r.push_back(std::make_unique<PythonMatcher>());
  r.push_back(std::make_unique<PathMatcher>("PHP", std::initializer_list<const char*>{"composer.json", "index.php"}));
  r.push_back(std::make_unique<PathMatcher>(
      "Java", std::initializer_list<const char*>{"build.gradle", "gradlew", "pom.xml", "pom.atom", "pom.clj",
                                                 "pom.groovy", "pom.rb", "pom.scala", "pom.yml", "pom.yaml"}));
  r.push_back(std::make_unique<PathMatcher>("Elixir", std::initializer_list<const char*>{"mix.exs"}));
  r.push_back(std::make_unique<PathMatcher>(
      "Next.js",
      std::initializer_list<const char*>{"next.config.js", "next.config.ts", "next.config.cjs", "next.config.mjs",
                                         "next.config.mts", "next-env.d.ts", "src/next-env.d.ts", ".next"}));
  r.push_back(std::make_unique<DenoMatcher>());
  r.push_back(
      std::make_unique<PathMatcher>("Bun", std::initializer_list<const char*>{"bun.lockb", "bun.lock", "bunfig.toml"}));
  r.push_back(std::make_unique<PathMatcher>(
      "Node", std::initializer_list<const char*>{"yarn.lock", "package-lock.json", "pnpm-lock.yaml"}));
  r.push_back(std::make_unique<PathMatcher>(
      "Static", std::initializer_list<const char*>{"public", "static", "dist", "index.html"}));
  return r;
}

}  // namespace

const core::Error& ErrNoRuntime() {
  static const core::Error err = core::Error::sentinel(
      "A Dockerfile was not detected in the project and we could not auto-generate one for you.");
  return err;
}

const std::vector<std::unique_ptr<Runtime>>& allRuntimes() {
  // Built on the first call. A function-local static is initialised once even if several threads
  // call this at the same time.
  static const std::vector<std::unique_ptr<Runtime>> runtimes = makeRuntimes();
  return runtimes;
}

core::Result<const Runtime*> MatchRuntime(const fs::path& dir) {
  // The search captures dir by reference; it can only run inside this call.
  return MatchRuntime(dir, [&dir] { return denoImportsFound(dir); });
}

core::Result<const Runtime*> MatchRuntime(const fs::path& dir, const DenoSearch& search) {
  for (const auto& r : allRuntimes()) {
    // The pointer is into the static list and stays valid for the rest of the program.
    if (r->MatchWith(dir, search)) return r.get();
  }
  return core::fail(ErrNoRuntime());
}

}  // namespace vt::detect::runtime
