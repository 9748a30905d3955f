// Recipe texts, line by line as the platform's builder expects them.
//
// Optional copies (the Node runner stage, the Java jar) must skip a source
// the build did not produce without failing and without extra lines. They
// are written as COPY with a one-character bracket class on the first path
// element that may be missing ("/app/dis[t]"): BuildKit resolves wildcard
// sources below the nearest literal parent ("/app", always present) and
// copies nothing, without error, when a wildcard matches nothing — the same
// rule that lets "COPY package*.json pnpm-lock.yaml* ..." pass without a
// pnpm lock file. A matched directory's contents land in the destination,
// exactly as the plain "COPY --from=builder /app/dist ./dist" would do.
#include "buildpack/recipes.h"

#include <initializer_list>
#include <vector>

#include <fmt/format.h>

#include "detect/fs.h"

namespace vt::buildpack {

namespace {

using detect::dirExists;
using detect::fileExists;

// A BuildKit secret mount exposes the dotenv secret as .env in the work directory for that one RUN
// only, so it is not kept in an image layer.
constexpr const char* kDotenvMount = "RUN --mount=type=secret,id=dotenv,target=.env";
// Used by the Node and Python recipes; the Go recipe writes its own short-flag form of this line.
constexpr const char* kNonRootUser = "RUN addgroup --system nonroot && adduser --system --ingroup nonroot nonroot";
// package*.json brings package-lock.json along with package.json, which the npm ci choice in
// nodeInstall relies on.
constexpr const char* kNodeManifests = "COPY package*.json pnpm-lock.yaml* yarn.lock* ./";

// Lines joined, each followed by a line feed.
std::string lines(std::initializer_list<std::string_view> ls) {
  std::string out;
  // Every line, the last included, ends in a line feed, so pieces can be concatenated directly; an
  // empty element yields a blank line.
  for (auto l : ls) out.append(l).append(1, '\n');
  return out;
}

// Strips one leading "v", then falls back. Examples: "v20" gives "20", "" gives the fallback, and
// a bare "v" also gives the fallback.
std::string versionOr(std::string_view detected, std::string_view fallback) {
  if (detected.starts_with("v")) detected.remove_prefix(1);
  return std::string(detected.empty() ? fallback : detected);
}

std::string orDefault(const std::string& value, std::string_view fallback) {
  return value.empty() ? std::string(fallback) : value;
}

// The command runs through sh inside an exec-form CMD, so shell syntax in it works at run time.
// Example: "npm start" gives CMD ["sh", "-c", "npm start"].
std::string shellCmd(std::string_view command) {
  return fmt::format("CMD [\"sh\", \"-c\", \"{}\"]", jsonStringBody(command));
}

std::string expose(int port) { return fmt::format("EXPOSE {}", port); }

// The Node package manager as the lock files show it (bun is not considered).
std::string lockFilePackageManager(const Dir& dir) {
  // When both lock files exist, pnpm wins over yarn; when neither does, npm is used.
  if (fileExists(dir / "pnpm-lock.yaml")) return "pnpm";
  if (fileExists(dir / "yarn.lock")) return "yarn";
  return "npm";
}

std::string nodeInstall(const Dir& dir, std::string_view pm) {
  if (pm == "pnpm") return "pnpm install --frozen-lockfile";
  if (pm == "yarn") return "yarn install --frozen-lockfile";
  // npm ci needs a package-lock.json, so npm install is used without one.
  return fileExists(dir / "package-lock.json") ? "npm ci" : "npm install";
}

// needsBuildStage treats exactly these three texts as non-custom builds, so changing one here
// means changing it there too.
std::string nodeDefaultBuild(std::string_view pm) {
  if (pm == "pnpm") return "pnpm run build";
  if (pm == "yarn") return "yarn build";
  return "npm run build";
}

bool needsBuildStage(const Detection& d) {
  const std::string& b = d.buildCommand;
  // Example: build "npm run build" with start "node server.js" gives false, a single stage that
  // runs no build. Build "tsc" is custom and gives true; so do an empty start command and a start
  // of "node build/index.js", which contains "build".
  const bool customBuild = !b.empty() && b != "npm run build" && b != "pnpm run build" && b != "yarn build";
  return customBuild || d.startCommand.empty() || d.startCommand.find("build") != std::string::npos;
}

// Both Node recipes end the same way: a non-root user, the port, the start.
std::string nodeRunTail(const Detection& d) {
  // The leading empty element puts a blank line after the previous stage. The user is created
  // before USER switches to it.
  return lines({"", kNonRootUser, "USER nonroot", "", expose(d.port), shellCmd(d.startCommand)});
}

// The builder stage both Node multi-stage recipes share, up to the runner
// stage's work directory.
std::string nodeBuilderStage(const Dir& dir, std::string_view pm, const std::string& version,
                             const std::string& build) {
  // Only the build step gets the .env mount. The text ends inside the runner stage, so callers
  // append runner lines directly after it.
  return lines({
      fmt::format("FROM node:{}-alpine AS builder", version),
      "WORKDIR /app",
      kNodeManifests,
      fmt::format("RUN {}", nodeInstall(dir, pm)),
      "COPY . .",
      fmt::format("{} {}", kDotenvMount, build),
      "",
      fmt::format("FROM node:{}-alpine AS runner", version),
      "WORKDIR /app",
  });
}

std::string nodeTwoStage(const Dir& dir, const Detection& d, std::string_view pm, const std::string& version) {
  // An empty detected build falls back to the package manager's default, e.g. "pnpm run build" for
  // pnpm.
  const std::string build = orDefault(d.buildCommand, nodeDefaultBuild(pm));
  return lines({
             fmt::format("# 🟢 Auto-generated Dockerfile for Node.js {}", version),
             "# Vantora detected: Node.js",
         }) +
         nodeBuilderStage(dir, pm, version, build) +
         lines({
             "COPY --from=builder /app/package*.json ./",
             "COPY --from=builder /app/node_modules ./node_modules",
             "COPY --from=builder /app/dis[t] ./dist",
             "COPY --from=builder /app/buil[d] ./build",
             "COPY --from=builder /app/.nex[t] ./.next",
             "COPY --from=builder /app/publi[c] ./public",
         }) +
         nodeRunTail(d);
}

// No build step runs here; the start command works on the sources and the installed dependencies
// as copied.
std::string nodeSingleStage(const Dir& dir, const Detection& d, std::string_view pm, const std::string& version) {
  return lines({
             fmt::format("# 🟢 Auto-generated Dockerfile for Node.js {}", version),
             fmt::format("FROM node:{}-alpine", version),
             "WORKDIR /app",
             kNodeManifests,
             fmt::format("RUN {}", nodeInstall(dir, pm)),
             "COPY . .",
         }) +
         nodeRunTail(d);
}

// "# Vantora detected: <framework or fallback>"
std::string detectedLine(std::string_view framework) { return fmt::format("# Vantora detected: {}", framework); }

// The Java build stage for the project's build tool.
std::string javaBuildStage(const Dir& dir, std::string_view javaVersion) {
  // Either Gradle file selects Gradle; otherwise Maven is used.
  if (fileExists(dir / "build.gradle") || fileExists(dir / "build.gradle.kts")) {
    return lines({
        fmt::format("FROM gradle:8-jdk{} AS builder", javaVersion),
        "WORKDIR /app",
        "COPY build.gradle* settings.gradle* gradlew* ./",
        "COPY gradle ./gradle",
        "RUN gradle build -x test --no-daemon || true",
        "COPY . .",
        "RUN gradle build -x test --no-daemon",
    });
  }
  // The first build, run on the manifest alone, fills a dependency layer that later source changes
  // reuse, and its failure is tolerated by "|| true"; the build after "COPY . ." is the one that
  // must succeed.
  return lines({
      fmt::format("FROM maven:3-eclipse-temurin-{} AS builder", javaVersion),
      "WORKDIR /app",
      "COPY pom.xml ./",
      "RUN mvn dependency:go-offline -B || true",
      "COPY . .",
      "RUN mvn package -DskipTests -B",
  });
}

// The commented layout most single-image recipes share: a title, the
// detected framework, the base image and work directory, then commented
// sections (each followed by an empty line) around the copy of the code,
// and the exposed port and start line last.
struct RecipeHead {
  std::string title;
  // Passed through detectedLine, so it becomes the text after "detected:".
  std::string detected;
  std::string from;
  // A view: the text must outlive the sectionedRecipe call, as the string literals the callers
  // pass do.
  std::string_view workdir;
};
struct Section {
  // Written as its own line, then the section's lines, then a blank line.
  std::string_view comment;
  std::vector<std::string> lines;
};
struct RecipeStart {
  int port;
  std::string_view comment;
  // The full CMD line, written last with no blank line after it.
  std::string cmd;
};

// Layout order: the head, the before sections, a fixed "COPY . ." section, the after sections, an
// "Expose port" section, then the start comment and CMD.
std::string sectionedRecipe(const RecipeHead& head, const std::vector<Section>& before,
                            const std::vector<Section>& after, const RecipeStart& start) {
  std::string out = lines(
      {head.title, detectedLine(head.detected), head.from, "", fmt::format("WORKDIR {}", head.workdir), ""});
  const auto addSection = [&out](const Section& s) {
    out.append(s.comment).append(1, '\n');
    for (const auto& l : s.lines) out.append(l).append(1, '\n');
    out.append(1, '\n');
  };
  for (const auto& s : before) addSection(s);
  addSection({"# Copy application code", {"COPY . ."}});
  for (const auto& s : after) addSection(s);
  addSection({"# Expose port", {expose(start.port)}});
  out += lines({start.comment, start.cmd});
  return out;
}

}  // namespace

// Bytes of 0x80 and above pass through unchanged, so UTF-8 text stays as it is. Example: echo "hi"
// becomes echo \"hi\".
std::string jsonStringBody(std::string_view command) {
  std::string out;
  // The input size is only a lower bound, because escapes grow the output.
  out.reserve(command.size());
  for (const char c : command) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
        } else {
          out += c;
        }
    }
  }
  return out;
}

// Ignores the detection entirely: port 80 is fixed and the CMD keeps the container alive without
// running an app.
std::string genericRecipe() {
  return lines({
      "# ⚡ Auto-generated Generic Dockerfile",
      "# Vantora couldn't auto-detect your project type.",
      "# This Dockerfile assumes your project has a start command.",
      "# Edit this file or create your own Dockerfile for better results.",
      "",
      "FROM alpine:3.19",
      "WORKDIR /app",
      "COPY . .",
      "EXPOSE 80",
      "CMD [\"sh\", \"-c\", \"echo 'Ready! Add a CMD to your Dockerfile' && sleep infinity\"]",
  });
}

// The package manager comes from the lock files, not from the detection's packageManager.
std::string nodeRecipe(const Dir& dir, const Detection& d) {
  const std::string pm = lockFilePackageManager(dir);
  if (d.framework == "Next.js") return nextRecipe(dir, d, pm);
  // Example: a nodeVersion of "v20.11" gives the image tag node:20.11-alpine.
  const std::string version = versionOr(d.nodeVersion, "22");
  return needsBuildStage(d) ? nodeTwoStage(dir, d, pm, version) : nodeSingleStage(dir, d, pm, version);
}

// Ignores the detection's build and start commands. The runner copies .next/standalone and starts
// server.js, so the build must produce that standalone output. pnpm builds with "pnpm build" here,
// not with the "pnpm run build" default used elsewhere.
std::string nextRecipe(const Dir& dir, const Detection& d, std::string_view pm) {
  const std::string version = versionOr(d.nodeVersion, "22");
  const std::string build = pm == "pnpm" ? "pnpm build" : pm == "yarn" ? "yarn build" : "npm run build";
  return lines({"# ⚛️ Auto-generated Dockerfile for Next.js (Standalone)"}) +
         nodeBuilderStage(dir, pm, version, build) +
         lines({
             "ENV NODE_ENV=production",
             "COPY --from=builder /app/public ./public",
             "COPY --from=builder /app/.next/standalone ./",
             "COPY --from=builder /app/.next/static ./.next/static",
             expose(d.port),
             "CMD [\"node\", \"server.js\"]",
         });
}

// Only requirements.txt is installed from; setup.py and pyproject.toml are just copied, and "||
// true" lets the step pass when requirements.txt is absent or the install fails.
std::string pythonRecipe(const Detection& d) {
  const std::string version = versionOr(d.pythonVersion, "3.12");
  return sectionedRecipe({fmt::format("# 🐍 Auto-generated Dockerfile for Python {}", version), d.framework,
                          fmt::format("FROM python:{}-slim", version), "/app"},
                         {{"# Install system dependencies",
                           {"RUN apt-get update && apt-get install -y --no-install-recommends \\", "    gcc \\",
                            "    && rm -rf /var/lib/apt/lists/*"}},
                          {"# Copy and install Python dependencies",
                           {"COPY requirements.txt* setup.py* pyproject.toml* ./",
                            "RUN pip install --no-cache-dir -r requirements.txt 2>/dev/null || true"}}},
                         {{"# Add non-root user", {kNonRootUser, "USER nonroot"}}},
                         {d.port, "# Start the application", shellCmd(d.startCommand)});
}

// Ignores the start command. CGO_ENABLED=0 produces a static binary that runs on plain alpine.
// go.sum is optional and a failed download is tolerated, because the build repeats it after the
// full copy.
std::string goRecipe(const Detection& d) {
  return lines({
      "# 🔷 Auto-generated Dockerfile for Go",
      detectedLine(d.framework),
      fmt::format("FROM golang:{}-alpine AS builder", versionOr(d.goVersion, "1.22")),
      "",
      "WORKDIR /app",
      "COPY go.mod go.sum* ./",
      "RUN go mod download 2>/dev/null || true",
      "COPY . .",
      "RUN CGO_ENABLED=0 GOOS=linux go build -o /app/bin/app .",
      "",
      "FROM alpine:3.19",
      "RUN apk --no-cache add ca-certificates",
      "RUN addgroup -S nonroot && adduser -S nonroot -G nonroot",
      "USER nonroot",
      "COPY --from=builder /app/bin/app /app",
      expose(d.port),
      "CMD [\"/app\"]",
  });
}

// Builds a stub main.rs first, so the dependency build is cached in its own layer; src is removed
// before the real sources arrive.
std::string rustRecipe(const Detection& d) {
  std::string_view binary = "app";
  if (!d.startCommand.empty()) {
    // Takes the last path element of the start command. Example: "./target/release/server" gives
    // "server"; a command with no slash is used whole.
    binary = d.startCommand;
    const auto slash = binary.rfind('/');
    if (slash != std::string_view::npos) binary.remove_prefix(slash + 1);
  }
  return lines({
      "# 🦀 Auto-generated Dockerfile for Rust",
      "FROM rust:1-slim AS builder",
      "WORKDIR /app",
      "COPY Cargo.toml Cargo.lock* ./",
      "RUN mkdir src && echo \"fn main() {}\" > src/main.rs",
      "RUN cargo build --release 2>/dev/null || true",
      "RUN rm -rf src",
      "COPY . .",
      "RUN cargo build --release",
      "",
      "FROM debian:bookworm-slim",
      "RUN apt-get update && apt-get install -y --no-install-recommends ca-certificates && rm -rf /var/lib/apt/lists/*",
      "COPY --from=builder /app/target/release/* /app/",
      expose(d.port),
      fmt::format("CMD [\"/app/{}\"]", jsonStringBody(binary)),
  });
}

// Uses the first of public, dist, build and _site that exists, else the whole directory. There is
// no CMD, so the nginx image's default command serves the files on the fixed port 80.
std::string staticRecipe(const Dir& dir) {
  std::string folder = ".";
  for (const char* candidate : {"public", "dist", "build", "_site"}) {
    if (dirExists(dir / candidate)) {
      folder = candidate;
      break;
    }
  }
  return lines({
      "# 📄 Auto-generated Dockerfile for Static Site",
      "FROM nginx:alpine",
      fmt::format("COPY {}/ /usr/share/nginx/html/", folder),
      "EXPOSE 80",
  });
}

// Unlike Python, no after section adds a non-root user; the start command runs through sh.
std::string rubyRecipe(const Detection& d) {
  return sectionedRecipe(
      {"# 💎 Auto-generated Dockerfile for Ruby", orDefault(d.framework, "Ruby"), "FROM ruby:3.3-slim", "/app"},
      {{"# Install system dependencies",
        {"RUN apt-get update && apt-get install -y --no-install-recommends \\", "    build-essential \\",
         "    libpq-dev \\", "    && rm -rf /var/lib/apt/lists/*"}},
       {"# Install gems", {"COPY Gemfile Gemfile.lock* ./", "RUN bundle install --jobs 4 --retry 3"}}},
      {}, {d.port, "# Start the application", shellCmd(d.startCommand)});
}

std::string phpRecipe(const Detection& d) {
  return sectionedRecipe(
      {"# 🐘 Auto-generated Dockerfile for PHP", orDefault(d.framework, "PHP"), "FROM php:8.3-fpm", "/var/www/html"},
      {{"# Install system dependencies and PHP extensions",
        {"RUN apt-get update && apt-get install -y --no-install-recommends \\", "    libpq-dev \\", "    libzip-dev \\",
         "    unzip \\", "    && docker-php-ext-install pdo pdo_mysql zip \\", "    && rm -rf /var/lib/apt/lists/*"}},
       {"# Install Composer", {"COPY --from=composer:2 /usr/bin/composer /usr/bin/composer"}},
       {"# Install dependencies",
        {"COPY composer.json composer.lock* ./",
         "RUN composer install --no-dev --no-interaction --optimize-autoloader"}}},
      {},
      {d.port, "# Start PHP built-in server",
       fmt::format("CMD [\"sh\", \"-c\", \"php -S 0.0.0.0:${{PORT:-{}}} -t public/\"]", d.port)});
}

std::string javaRecipe(const Dir& dir, const Detection& d) {
  // One Java version serves both the build image and the JRE runtime image.
  constexpr std::string_view kJava = "21";
  std::string out = lines({"# ☕ Auto-generated Dockerfile for Java", "# Vantora detected: Java"});
  out += javaBuildStage(dir, kJava);
  out += lines({
      "",
      fmt::format("FROM eclipse-temurin:{}-jre", kJava),
      "WORKDIR /app",
      "COPY --from=builder /app/targe[t]/*.jar app.jar",
      "COPY --from=builder /app/buil[d]/libs/*.jar app.jar",
      expose(d.port),
      "CMD [\"java\", \"-jar\", \"app.jar\"]",
  });
  return out;
}

// The start line is always "mix phx.server", whatever the detected start command.
std::string elixirRecipe(const Detection& d) {
  return sectionedRecipe(
      {"# 💧 Auto-generated Dockerfile for Elixir", orDefault(d.framework, "Elixir"), "FROM elixir:1.16-slim", "/app"},
      {{"# Install hex and rebar", {"RUN mix local.hex --force && mix local.rebar --force"}},
       {"# Install dependencies", {"COPY mix.exs mix.lock* ./", "RUN mix deps.get --only prod"}}},
      {{"# Compile the project", {"RUN mix compile"}}},
      {d.port, "# Start the application", "CMD [\"sh\", \"-c\", \"mix phx.server\"]"});
}

// bun.lockb has no wildcard, so it must exist; package.json is optional.
std::string bunRecipe(const Detection& d) {
  return sectionedRecipe(
      {"# 🍞 Auto-generated Dockerfile for Bun", "Bun", "FROM oven/bun:1", "/app"},
      {{"# Install dependencies", {"COPY bun.lockb package.json* ./", "RUN bun install --frozen-lockfile"}}}, {},
      {d.port, "# Start the application", shellCmd(d.startCommand)});
}

// The cache step tries main.ts, then mod.ts, and passes even when neither exists.
std::string denoRecipe(const Detection& d) {
  return sectionedRecipe({"# 🦕 Auto-generated Dockerfile for Deno", "Deno", "FROM denoland/deno:2", "/app"},
                         {{"# Cache dependencies",
                           {"COPY deno.json* deno.lock* ./",
                            "RUN deno cache main.ts 2>/dev/null || deno cache mod.ts 2>/dev/null || true"}}},
                         {}, {d.port, "# Start the application", shellCmd(d.startCommand)});
}

}  // namespace vt::buildpack
