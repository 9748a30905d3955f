/*
 * Checks Dockerfile generation end to end: each detection type must produce an exact expected
 * recipe, each recipe must parse as a build file, and the writers are checked for what they leave
 * on disk. Generate returns the recipe text together with the reported commands and port, and
 * WriteDockerfile also writes Dockerfile and .dockerignore. PlanDockerfile must foretell
 * WriteDockerfile's result and file contents without touching the project. The .dockerignore
 * hardening appends only the protective patterns that are missing, and it does not write through
 * links that leave the project or into FIFOs.
 */
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "buildpack/generate.h"
#include "buildpack/recipes.h"
#include "detect/detection.h"
#include "json/parse.h"
#include "project_fixture.h"
#include "test_platform.h"

namespace vt::buildpack {
namespace {

using detect::Detection;
using vt::testing::ProjectDir;

// Each edit is a callable applied to the detection in order through a fold expression, so a case
// sets only the fields it needs.
Detection det(std::string type, int port, auto&&... edits) {
  Detection d;
  d.type = std::move(type);
  d.port = port;
  (edits(d), ...);
  return d;
}
// Expands to a captureless lambda that assigns one field. value is pasted into its body, so it
// must be a literal or a constant, not a local variable.
#define SET(field, value) [](Detection& d) { d.field = value; }

// recipe is the exact expected text. exposedPort, buildCommand and startCommand are what Generate
// reports, and these can differ from the detection: static sites expose 80, and the Go and Rust
// recipes report no start command.
struct RecipeCase {
  const char* name;
  std::vector<std::string> files;  // a trailing "/" makes a directory
  Detection detection;
  std::string recipe;  // "" for the project's own Dockerfile
  int exposedPort;
  std::string buildCommand;
  std::string startCommand;
};

// The plain npm run build command leaves this recipe single-stage with no build step. The Node
// version comes from the detection with its leading v dropped.
const char* const kNodeSingle =
    R"(# 🟢 Auto-generated Dockerfile for Node.js 20.11.0
FROM node:20.11.0-alpine
WORKDIR /app
COPY package*.json pnpm-lock.yaml* yarn.lock* ./
RUN npm ci
COPY . .

RUN addgroup --system nonroot && adduser --system --ingroup nonroot nonroot
USER nonroot

EXPOSE 8080
CMD ["sh", "-c", "npm run start"]
)";

// The custom build command gives a builder stage that runs with the dotenv secret mounted.
// pnpm-lock.yaml makes the install use pnpm even beside yarn.lock, and the start command's quotes
// and backslash are escaped into CMD's JSON form.
const char* const kNodeTwoStage =
    R"(# 🟢 Auto-generated Dockerfile for Node.js 22
# Vantora detected: Node.js
FROM node:22-alpine AS builder
WORKDIR /app
COPY package*.json pnpm-lock.yaml* yarn.lock* ./
RUN pnpm install --frozen-lockfile
COPY . .
RUN --mount=type=secret,id=dotenv,target=.env npm run build:prod

FROM node:22-alpine AS runner
WORKDIR /app
COPY --from=builder /app/package*.json ./
COPY --from=builder /app/node_modules ./node_modules
COPY --from=builder /app/dis[t] ./dist
COPY --from=builder /app/buil[d] ./build
COPY --from=builder /app/.nex[t] ./.next
COPY --from=builder /app/publi[c] ./public

RUN addgroup --system nonroot && adduser --system --ingroup nonroot nonroot
USER nonroot

EXPOSE 8080
CMD ["sh", "-c", "node \"server.js\" --dir C:\\app"]
)";

// Next.js standalone template; nextWith fills %INSTALL% and %BUILD% with the package manager's
// commands.
const char* const kNext =
    R"(# ⚛️ Auto-generated Dockerfile for Next.js (Standalone)
FROM node:22-alpine AS builder
WORKDIR /app
COPY package*.json pnpm-lock.yaml* yarn.lock* ./
RUN %INSTALL%
COPY . .
RUN --mount=type=secret,id=dotenv,target=.env %BUILD%

FROM node:22-alpine AS runner
WORKDIR /app
ENV NODE_ENV=production
COPY --from=builder /app/public ./public
COPY --from=builder /app/.next/standalone ./
COPY --from=builder /app/.next/static ./.next/static
EXPOSE 3000
CMD ["node", "server.js"]
)";

// Replaces the first occurrence of each placeholder; 9 and 7 are the lengths of %INSTALL% and
// %BUILD%.
std::string nextWith(std::string_view install, std::string_view build) {
  std::string s = kNext;
  s.replace(s.find("%INSTALL%"), 9, install);
  s.replace(s.find("%BUILD%"), 7, build);
  return s;
}

// The Python version comes from the detection without its v, and the recipe installs from
// requirements.txt whatever installCommand says.
const char* const kPython =
    R"(# 🐍 Auto-generated Dockerfile for Python 3.11
# Vantora detected: Flask
FROM python:3.11-slim

WORKDIR /app

# Install system dependencies
RUN apt-get update && apt-get install -y --no-install-recommends \
    gcc \
    && rm -rf /var/lib/apt/lists/*

# Copy and install Python dependencies
COPY requirements.txt* setup.py* pyproject.toml* ./
RUN pip install --no-cache-dir -r requirements.txt 2>/dev/null || true

# Copy application code
COPY . .

# Add non-root user
RUN addgroup --system nonroot && adduser --system --ingroup nonroot nonroot
USER nonroot

# Expose port
EXPOSE 8080

# Start the application
CMD ["sh", "-c", "python app.py"]
)";

// With no framework, the detected line ends after the colon and space. The port comes from the
// detection, CMD runs the built binary, and Generate reports an empty start command.
const char* const kGo =
    R"(# 🔷 Auto-generated Dockerfile for Go
# Vantora detected: 
FROM golang:1.22-alpine AS builder

WORKDIR /app
COPY go.mod go.sum* ./
RUN go mod download 2>/dev/null || true
COPY . .
RUN CGO_ENABLED=0 GOOS=linux go build -o /app/bin/app .

FROM alpine:3.19
RUN apk --no-cache add ca-certificates
RUN addgroup -S nonroot && adduser -S nonroot -G nonroot
USER nonroot
COPY --from=builder /app/bin/app /app
EXPOSE 9000
CMD ["/app"]
)";

// %BIN% is the name after ./target/release/ in the start command, or app when there is no start
// command.
const char* const kRust =
    R"(# 🦀 Auto-generated Dockerfile for Rust
FROM rust:1-slim AS builder
WORKDIR /app
COPY Cargo.toml Cargo.lock* ./
RUN mkdir src && echo "fn main() {}" > src/main.rs
RUN cargo build --release 2>/dev/null || true
RUN rm -rf src
COPY . .
RUN cargo build --release

FROM debian:bookworm-slim
RUN apt-get update && apt-get install -y --no-install-recommends ca-certificates && rm -rf /var/lib/apt/lists/*
COPY --from=builder /app/target/release/* /app/
EXPOSE 8080
CMD ["/app/%BIN%"]
)";

std::string rustWith(std::string_view bin) {
  std::string s = kRust;
  // 5 is the length of %BIN%.
  s.replace(s.find("%BIN%"), 5, bin);
  return s;
}

// The template always exposes 80, whatever the detection's port; folder is the served directory,
// or "." for the project root.
std::string staticWith(std::string_view folder) {
  return "# 📄 Auto-generated Dockerfile for Static Site\nFROM nginx:alpine\nCOPY " + std::string(folder) +
         "/ /usr/share/nginx/html/\nEXPOSE 80\n";
}

const char* const kRuby =
    R"(# 💎 Auto-generated Dockerfile for Ruby
# Vantora detected: Ruby
FROM ruby:3.3-slim

WORKDIR /app

# Install system dependencies
RUN apt-get update && apt-get install -y --no-install-recommends \
    build-essential \
    libpq-dev \
    && rm -rf /var/lib/apt/lists/*

# Install gems
COPY Gemfile Gemfile.lock* ./
RUN bundle install --jobs 4 --retry 3

# Copy application code
COPY . .

# Expose port
EXPOSE 3000

# Start the application
CMD ["sh", "-c", "ruby app.rb"]
)";

// CMD serves public/ on the port in the PORT environment variable, or 8080 when that is unset.
const char* const kPhp =
    R"(# 🐘 Auto-generated Dockerfile for PHP
# Vantora detected: Laravel
FROM php:8.3-fpm

WORKDIR /var/www/html

# Install system dependencies and PHP extensions
RUN apt-get update && apt-get install -y --no-install-recommends \
    libpq-dev \
    libzip-dev \
    unzip \
    && docker-php-ext-install pdo pdo_mysql zip \
    && rm -rf /var/lib/apt/lists/*

# Install Composer
COPY --from=composer:2 /usr/bin/composer /usr/bin/composer

# Install dependencies
COPY composer.json composer.lock* ./
RUN composer install --no-dev --no-interaction --optimize-autoloader

# Copy application code
COPY . .

# Expose port
EXPOSE 8080

# Start PHP built-in server
CMD ["sh", "-c", "php -S 0.0.0.0:${PORT:-8080} -t public/"]
)";

// A Java recipe is this head, one builder stage and the shared runtime tail; the tail copies jars
// from either Maven's target or Gradle's build/libs.
const char* const kJavaHead = "# ☕ Auto-generated Dockerfile for Java\n# Vantora detected: Java\n";
const char* const kJavaTail =
    R"(
FROM eclipse-temurin:21-jre
WORKDIR /app
COPY --from=builder /app/targe[t]/*.jar app.jar
COPY --from=builder /app/buil[d]/libs/*.jar app.jar
EXPOSE 8080
CMD ["java", "-jar", "app.jar"]
)";
// Maven builder stage, expected when pom.xml is the only build file.
const char* const kMavenStage =
    R"(FROM maven:3-eclipse-temurin-21 AS builder
WORKDIR /app
COPY pom.xml ./
RUN mvn dependency:go-offline -B || true
COPY . .
RUN mvn package -DskipTests -B
)";
// Gradle builder stage, expected over Maven when build.gradle.kts is present, even beside pom.xml.
const char* const kGradleStage =
    R"(FROM gradle:8-jdk21 AS builder
WORKDIR /app
COPY build.gradle* settings.gradle* gradlew* ./
COPY gradle ./gradle
RUN gradle build -x test --no-daemon || true
COPY . .
RUN gradle build -x test --no-daemon
)";

const char* const kElixir =
    R"(# 💧 Auto-generated Dockerfile for Elixir
# Vantora detected: Phoenix
FROM elixir:1.16-slim

WORKDIR /app

# Install hex and rebar
RUN mix local.hex --force && mix local.rebar --force

# Install dependencies
COPY mix.exs mix.lock* ./
RUN mix deps.get --only prod

# Copy application code
COPY . .

# Compile the project
RUN mix compile

# Expose port
EXPOSE 4000

# Start the application
CMD ["sh", "-c", "mix phx.server"]
)";

const char* const kBun =
    R"(# 🍞 Auto-generated Dockerfile for Bun
# Vantora detected: Bun
FROM oven/bun:1

WORKDIR /app

# Install dependencies
COPY bun.lockb package.json* ./
RUN bun install --frozen-lockfile

# Copy application code
COPY . .

# Expose port
EXPOSE 8080

# Start the application
CMD ["sh", "-c", "bun run start"]
)";

// The Deno recipe exposes the detected port 8000 and runs the detected start command.
const char* const kDeno =
    R"(# 🦕 Auto-generated Dockerfile for Deno
# Vantora detected: Deno
FROM denoland/deno:2

WORKDIR /app

# Cache dependencies
COPY deno.json* deno.lock* ./
RUN deno cache main.ts 2>/dev/null || deno cache mod.ts 2>/dev/null || true

# Copy application code
COPY . .

# Expose port
EXPOSE 8000

# Start the application
CMD ["sh", "-c", "deno run --allow-net main.ts"]
)";

// Fallback for the unknown type and for types with no recipe: it exposes 80 and ignores any start
// command in the detection.
const char* const kGeneric =
    R"(# ⚡ Auto-generated Generic Dockerfile
# Vantora couldn't auto-detect your project type.
# This Dockerfile assumes your project has a start command.
# Edit this file or create your own Dockerfile for better results.

FROM alpine:3.19
WORKDIR /app
COPY . .
EXPOSE 80
CMD ["sh", "-c", "echo 'Ready! Add a CMD to your Dockerfile' && sleep infinity"]
)";

// Static folders take precedence in this order: public over dist, _site over a plain file named
// build, and the root when only index.html exists. The Node cases cover how a lock file picks the
// package manager, and the bun case shows Next.js falling back to npm.
const RecipeCase kRecipes[] = {
    {"ExistingDockerfile", {"Dockerfile"}, det("dockerfile", 8080), "", 8080, "", ""},
    {"NodeSingleStage",
     {"package-lock.json", "package.json"},
     det("nodejs", 8080, SET(nodeVersion, "v20.11.0"), SET(buildCommand, "npm run build"),
         SET(startCommand, "npm run start")),
     kNodeSingle,
     8080,
     "npm run build",
     "npm run start"},
    {"NodeTwoStageForCustomBuild",
     {"pnpm-lock.yaml", "yarn.lock"},
     det("nodejs", 8080, SET(buildCommand, "npm run build:prod"),
         SET(startCommand, R"(node "server.js" --dir C:\app)")),
     kNodeTwoStage,
     8080,
     "npm run build:prod",
     R"(node "server.js" --dir C:\app)"},
    {"NodeWithNextFrameworkUsesLockFileManager",
     {"yarn.lock"},
     det("nodejs", 3000, SET(framework, "Next.js"), SET(packageManager, "npm"), SET(startCommand, "npm run start")),
     nextWith("yarn install --frozen-lockfile", "yarn build"),
     3000,
     "",
     "npm run start"},
    {"NextWithDetectedManager",
     {"pnpm-lock.yaml"},
     det("nextjs", 3000, SET(packageManager, "pnpm"), SET(buildCommand, "pnpm run build"),
         SET(startCommand, "pnpm run start")),
     nextWith("pnpm install --frozen-lockfile", "pnpm build"),
     3000,
     "pnpm run build",
     "pnpm run start"},
    {"NextBunFallsBackToNpm",
     {},
     det("nextjs", 3000, SET(packageManager, "bun")),
     nextWith("npm install", "npm run build"),
     3000,
     "",
     ""},
    {"Python",
     {},
     det("python", 8080, SET(framework, "Flask"), SET(pythonVersion, "v3.11"), SET(startCommand, "python app.py"),
         SET(installCommand, "ignored")),
     kPython,
     8080,
     "",
     "python app.py"},
    {"GoWithoutFramework",
     {},
     det("go", 9000, SET(buildCommand, "go build -o app ."), SET(startCommand, "./app")),
     kGo,
     9000,
     "go build -o app .",
     ""},
    {"RustDefaultBinary",
     {},
     det("rust", 8080, SET(buildCommand, "cargo build --release"), SET(startCommand, "./target/release/app")),
     rustWith("app"),
     8080,
     "cargo build --release",
     ""},
    {"RustNamedBinary",
     {},
     det("rust", 8080, SET(startCommand, "./target/release/shop-api")),
     rustWith("shop-api"),
     8080,
     "",
     ""},
    {"RustNoStartCommand", {}, det("rust", 8080), rustWith("app"), 8080, "", ""},
    {"StaticPrefersPublic", {"dist/", "public/"}, det("static", 8080), staticWith("public"), 80, "", ""},
    {"StaticSiteFolder", {"_site/", "build"}, det("static", 80), staticWith("_site"), 80, "", ""},
    {"StaticRoot", {"index.html"}, det("static", 80), staticWith("."), 80, "", ""},
    {"Ruby", {}, det("ruby", 3000, SET(startCommand, "ruby app.rb")), kRuby, 3000, "", "ruby app.rb"},
    {"Php", {}, det("php", 8080, SET(framework, "Laravel")), kPhp, 8080, "", ""},
    {"JavaMaven",
     {"pom.xml"},
     det("java", 8080, SET(buildCommand, "mvn package -DskipTests")),
     std::string(kJavaHead) + kMavenStage + kJavaTail,
     8080,
     "mvn package -DskipTests",
     ""},
    {"JavaGradleKts",
     {"pom.xml", "build.gradle.kts"},
     det("java", 8080),
     std::string(kJavaHead) + kGradleStage + kJavaTail,
     8080,
     "",
     ""},
    {"Elixir", {}, det("elixir", 4000, SET(framework, "Phoenix")), kElixir, 4000, "", ""},
    {"Bun", {}, det("bun", 8080, SET(startCommand, "bun run start")), kBun, 8080, "", "bun run start"},
    {"Deno",
     {},
     det("deno", 8000, SET(startCommand, "deno run --allow-net main.ts")),
     kDeno,
     8000,
     "",
     "deno run --allow-net main.ts"},
    {"Unknown", {}, det("unknown", 8080, SET(startCommand, "x")), kGeneric, 80, "", ""},
    {"UnlistedType", {}, det("cobol", 1234), kGeneric, 80, "", ""},
};

class RecipeTest : public ::testing::TestWithParam<RecipeCase> {};

// Names ending in / become directories and all others become one-byte files, so only their
// existence matters to detection.
void populate(const ProjectDir& p, const std::vector<std::string>& files) {
  for (const auto& f : files) {
    if (f.ends_with('/')) {
      p.mkdir(f);
    } else {
      p.write(f, "x");
    }
  }
}

TEST_P(RecipeTest, GeneratesTheRecipeLineForLine) {
  const auto& c = GetParam();
  ProjectDir p;
  populate(p, c.files);
  auto built = Generate(p.path(), c.detection);
  ASSERT_TRUE(built.has_value());
  // For the project's own Dockerfile, Generate returns the name "Dockerfile" instead of recipe
  // text; no case produces build arguments.
  EXPECT_EQ(built->dockerfile, c.recipe.empty() ? std::string("Dockerfile") : c.recipe);
  EXPECT_EQ(built->exposedPort, c.exposedPort);
  EXPECT_EQ(built->buildCommand, c.buildCommand);
  EXPECT_EQ(built->startCommand, c.startCommand);
  EXPECT_TRUE(built->buildArgs.empty());
}

INSTANTIATE_TEST_SUITE_P(Recipes, RecipeTest, ::testing::ValuesIn(kRecipes),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Every recipe is a well-formed build file ------------------------------

// Splits a recipe into instructions (continuation lines joined, comments
// and empty lines dropped).
std::vector<std::string> instructions(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line, pending;
  while (std::getline(in, line)) {
    // Blank and comment lines are skipped only between instructions; inside a continuation they
    // become part of it.
    if (pending.empty() && (line.empty() || line.starts_with("#"))) continue;
    // The backslash is dropped and the lines are joined without a separator, keeping each
    // continuation's leading indentation.
    if (line.ends_with("\\")) {
      pending += line.substr(0, line.size() - 1);
      continue;
    }
    out.push_back(pending + line);
    pending.clear();
  }
  // A recipe ending on a backslash would lose its last instruction, so it fails the test.
  EXPECT_TRUE(pending.empty()) << "dangling continuation";
  return out;
}

// Checks that each instruction word is in a fixed set and that the first one is FROM. Each COPY
// --from must name an earlier stage or an image reference with a colon, EXPOSE must be positive,
// and CMD must be a JSON array of strings.
TEST_P(RecipeTest, ParsesAsABuildFile) {
  const auto& c = GetParam();
  if (c.recipe.empty()) return;
  static const std::set<std::string> kKnown = {"FROM", "WORKDIR", "COPY", "RUN", "EXPOSE", "CMD", "ENV", "USER"};
  ASSERT_FALSE(c.recipe.empty());
  EXPECT_EQ(c.recipe.back(), '\n');
  std::set<std::string> stages;
  const auto ins = instructions(c.recipe);
  ASSERT_FALSE(ins.empty());
  EXPECT_TRUE(ins.front().starts_with("FROM ")) << ins.front();
  for (const auto& i : ins) {
    const std::string word = i.substr(0, i.find(' '));
    EXPECT_TRUE(kKnown.count(word)) << "unknown instruction: " << i;
    const std::string args = i.substr(word.size() + 1);
    if (word == "FROM") {
      // Stages are recorded in order, so a COPY --from naming a later stage fails.
      if (const auto as = args.find(" AS "); as != std::string::npos) stages.insert(args.substr(as + 4));
    }
    if (word == "COPY" && args.starts_with("--from=")) {
      // 7 skips "--from=", and the name runs to the next space; composer:2 in the PHP recipe
      // passes as an image through its colon.
      const std::string from = args.substr(7, args.find(' ') - 7);
      EXPECT_TRUE(stages.count(from) || from.find(':') != std::string::npos) << "unknown stage: " << i;
    }
    if (word == "EXPOSE") {
      EXPECT_GT(std::stoi(args), 0);
    }
    if (word == "CMD") {
      ASSERT_TRUE(args.starts_with("[")) << i;
      // Parsing with exceptions disabled returns a discarded value on bad input instead of
      // throwing.
      const auto parsed = nlohmann::json::parse(args, nullptr, false);
      ASSERT_FALSE(parsed.is_discarded()) << "CMD is not JSON: " << i;
      ASSERT_TRUE(parsed.is_array());
      for (const auto& part : parsed) EXPECT_TRUE(part.is_string());
    }
  }
}

TEST(Recipes, CommandTextIsEscapedForTheJsonForm) {
  EXPECT_EQ(jsonStringBody("npm run start"), "npm run start");
  EXPECT_EQ(jsonStringBody("a \"b\" \\c\n\x01"), "a \\\"b\\\" \\\\c\\n\\u0001");
  // A round trip through a real JSON parser shows that the text, tab included, comes back
  // unchanged.
  const auto parsed = nlohmann::json::parse("[\"" + jsonStringBody("echo \"hi\" \\ && x\t") + "\"]");
  EXPECT_EQ(parsed[0], "echo \"hi\" \\ && x\t");
}

// ---- Writing and .dockerignore hardening ---------------------------------

using vt::testing::modeOf;
using vt::testing::shownMode;

// A fresh Node project gets a starter .dockerignore and a single-stage Dockerfile, both readable
// by everyone. The JSON form lists the generated files in sorted order.
TEST(WriteDockerfile, FreshNodeProjectGetsBothFiles) {
  ProjectDir p;
  p.write("package.json", "{\"scripts\": {\"build\": \"tsc\", \"start\": \"node .\"}}");
  p.write("package-lock.json", "{}");
  auto built = WriteDockerfile(p.path(), detect::Analyze(p.path()));
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(built->dockerfile, "Dockerfile");
  EXPECT_EQ(built->generatedFiles, (std::vector<std::string>{".dockerignore", "Dockerfile"}));
  EXPECT_EQ(p.read(".dockerignore"), "node_modules\n.git\n.env\n*.md\n*.env\n*.pem\n*.key\n");
  const std::string recipe = p.read("Dockerfile");
  EXPECT_NE(recipe.find("\nRUN npm ci\n"), std::string::npos);
  EXPECT_EQ(recipe.find("AS builder"), std::string::npos);  // single stage
  EXPECT_EQ(modeOf(p.path() / "Dockerfile"), shownMode(0644));
  EXPECT_EQ(modeOf(p.path() / ".dockerignore"), shownMode(0644));
  EXPECT_EQ(toJSON(*built).dump(),
            "{\"dockerfile\":\"Dockerfile\",\"buildCommand\":\"npm run build\",\"startCommand\":\"npm run start\","
            "\"exposedPort\":8080,\"generatedFiles\":[\".dockerignore\",\"Dockerfile\"]}");
}

// The Node recipe runs only a build script the project defines: a
// dependency or value spelled like one must not become `npm run <it>`.
TEST(PlanDockerfile, NodeRecipeRunsOnlyDefinedBuildScripts) {
  struct ScriptCase {
    std::string name, packageJson, buildCommand, buildLine;  // buildLine: "" = no build stage
  };
  const std::vector<ScriptCase> cases = {
      {"dependency named like a build script",
       R"({"scripts": {"build": "tsc", "start": "node ."}, "devDependencies": {"build-prod": "^1"}})",
       "npm run build", ""},
      {"package named like a build script", R"({"name": "build:prod", "scripts": {"start": "node ."}})", "", ""},
      {"defined build-prod script",
       R"({"scripts": {"build-prod": "webpack", "start": "node ."}})", "npm run build-prod",
       "RUN --mount=type=secret,id=dotenv,target=.env npm run build-prod"},
  };
  for (const ScriptCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProjectDir p;
    p.write("package.json", c.packageJson);
    p.write("package-lock.json", "{}");
    // Given no detection, PlanDockerfile analyses the project itself and returns the recipe text
    // without writing it.
    auto plan = PlanDockerfile(p.path(), std::nullopt);
    ASSERT_TRUE(plan.has_value());
    ASSERT_TRUE(plan->dockerfile.has_value());
    EXPECT_EQ(plan->build.buildCommand, c.buildCommand);
    const std::string& recipe = *plan->dockerfile;
    if (c.buildLine.empty()) {
      EXPECT_EQ(recipe.find("AS builder"), std::string::npos) << recipe;
    } else {
      EXPECT_NE(recipe.find("\n" + c.buildLine + "\n"), std::string::npos) << recipe;
    }
  }
}

// With a project Dockerfile nothing is generated and the recipe is untouched. Only the missing
// patterns are appended to .dockerignore, after a line feed because "dist" had none, and the empty
// build and start commands are left out of the JSON form.
TEST(WriteDockerfile, ExistingDockerfileIsKeptAndIgnoreFileHardened) {
  ProjectDir p;
  p.write("Dockerfile", "FROM scratch\n");
  p.write(".dockerignore", "dist");
  auto built = WriteDockerfile(p.path(), detect::Analyze(p.path()));
  ASSERT_TRUE(built.has_value());
  EXPECT_TRUE(built->generatedFiles.empty());
  EXPECT_EQ(p.read("Dockerfile"), "FROM scratch\n");
  EXPECT_EQ(p.read(".dockerignore"), "dist\n.env\n*.env\n.git\n*.pem\n*.key\n");
  EXPECT_EQ(toJSON(*built).dump(), "{\"dockerfile\":\"Dockerfile\",\"exposedPort\":8080}");
}

TEST(WriteDockerfile, OverriddenTypeNeverOverwritesAnExistingFile) {
  // The wizard user chose "go" although the project has its own recipe.
  ProjectDir p;
  p.write("Dockerfile", "FROM mine\n");
  // An explicit detection skips analysis, but the existing Dockerfile is still reported as the
  // recipe and kept as it is.
  auto built = WriteDockerfile(p.path(), det("go", 8080));
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(built->dockerfile, "Dockerfile");
  EXPECT_TRUE(built->generatedFiles.empty());
  EXPECT_EQ(p.read("Dockerfile"), "FROM mine\n");
  EXPECT_FALSE(p.exists(".dockerignore"));  // not hardened on this path
}

TEST(WriteDockerfile, WriteFailureIsReported) {
  auto built = WriteDockerfile("/nonexistent/vt-buildpack-test", det("go", 8080));
  ASSERT_FALSE(built.has_value());
  // Only the fixed prefix is checked; the rest of the text comes from the failed write.
  EXPECT_TRUE(built.error().text().starts_with("failed to write Dockerfile: ")) << built.error().text();
}

TEST(WriteDockerfile, AbsentDetectionWithOwnDockerfileStillHardens) {
  ProjectDir p;
  p.write("Dockerfile", "FROM scratch\n");
  // The absent detection is analysed, the project's Dockerfile is kept, and an ignore file holding
  // only the protective patterns is created.
  auto built = WriteDockerfile(p.path(), std::nullopt);
  ASSERT_TRUE(built.has_value());
  EXPECT_TRUE(built->generatedFiles.empty());
  EXPECT_EQ(p.read(".dockerignore"), ".env\n*.env\n.git\n*.pem\n*.key\n");
}

TEST(WriteDockerfile, AbsentDetectionIsAnalyzed) {
  ProjectDir p;
  p.write("go.mod", "module x\ngo 1.21\n");
  // The go.mod version 1.21 becomes the builder image tag; Go gets no starter ignore file, so only
  // Dockerfile is reported.
  auto built = WriteDockerfile(p.path(), std::nullopt);
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(built->generatedFiles, (std::vector<std::string>{"Dockerfile"}));
  EXPECT_NE(p.read("Dockerfile").find("FROM golang:1.21-alpine AS builder\n"), std::string::npos);
}

// Generate does not overwrite an existing .dockerignore. When a directory blocks writing the
// starter, its name is still listed in generatedFiles.
TEST(Generate, NodeKeepsAnExistingIgnoreFileAndRecordsAFailedOne) {
  ProjectDir kept;
  kept.write(".dockerignore", "custom\n");
  auto a = Generate(kept.path(), det("nodejs", 8080, SET(startCommand, "npm start")));
  ASSERT_TRUE(a.has_value());
  EXPECT_TRUE(a->generatedFiles.empty());
  EXPECT_EQ(kept.read(".dockerignore"), "custom\n");

  ProjectDir blocked;  // a directory in the way makes the write fail
  blocked.mkdir(".dockerignore");
  auto b = Generate(blocked.path(), det("nodejs", 8080, SET(startCommand, "npm start")));
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->generatedFiles, (std::vector<std::string>{".dockerignore"}));

  ProjectDir next;  // type nextjs gets no starter ignore file
  ASSERT_TRUE(Generate(next.path(), det("nextjs", 3000)).has_value());
  EXPECT_FALSE(next.exists(".dockerignore"));
}

struct IgnoreCase {
  const char* name;
  const char* before;  // nullptr: no file
  const char* after;
};

class HardeningTest : public ::testing::TestWithParam<IgnoreCase> {};

TEST_P(HardeningTest, AppendsOnlyMissingPatterns) {
  ProjectDir p;
  if (GetParam().before != nullptr) p.write(".dockerignore", GetParam().before);
  // Runs against a missing, empty or partial file and compares the whole result.
  enforceSecureDockerignore(p.path());
  EXPECT_EQ(p.read(".dockerignore"), GetParam().after);
}

// Each pattern counts as present when it occurs anywhere in the text: .gitignore covers .git and
// *.env covers .env, while .env.local covers only .env. A complete file without a final line feed
// is left exactly as it is.
INSTANTIATE_TEST_SUITE_P(
    Dockerignore, HardeningTest,
    ::testing::Values(IgnoreCase{"Missing", nullptr, ".env\n*.env\n.git\n*.pem\n*.key\n"},
                      IgnoreCase{"Empty", "", ".env\n*.env\n.git\n*.pem\n*.key\n"},
                      IgnoreCase{"NoFinalLineBreak", "dist", "dist\n.env\n*.env\n.git\n*.pem\n*.key\n"},
                      IgnoreCase{"SubstringsCount", "*.env\n.gitignore\n", "*.env\n.gitignore\n*.pem\n*.key\n"},
                      IgnoreCase{"EnvLocalCoversDotEnvOnly", ".env.local\n", ".env.local\n*.env\n.git\n*.pem\n*.key\n"},
                      IgnoreCase{"Complete", ".env\n*.env\n.git\n*.pem\n*.key", ".env\n*.env\n.git\n*.pem\n*.key"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Hardening, UnwritableTargetIsSilent) {
  // A missing project directory and a directory named .dockerignore are both passed over without
  // error or change.
  enforceSecureDockerignore("/nonexistent/vt-buildpack-test");  // must simply return
  ProjectDir p;
  p.mkdir(".dockerignore");
  enforceSecureDockerignore(p.path());
  EXPECT_TRUE(std::filesystem::is_directory(p.path() / ".dockerignore"));
}

// The hardening appends only to what the project reader reads: a link out
// of the project is not written through (nor a dangling one created
// through), a FIFO is not waited on; a link inside is followed as before.
// The plan foretells the same.
TEST(Hardening, WhatIsNoProjectFileIsLeftAlone) {
#if defined(_WIN32)
  GTEST_SKIP() << "no FIFOs or symbolic links under Wine";
#else
  struct Case {
    const char* name;
    std::function<void(const ProjectDir&, const std::filesystem::path& outside)> setup;
    std::string outsideAfter;           // "" when the outside file must not exist
    std::optional<std::string> inside;  // what project file "real" holds afterwards
  };
  const std::string complete = ".env\n*.env\n.git\n*.pem\n*.key\n";
  const std::vector<Case> cases = {
      {"link out",
       [](const ProjectDir& p, const std::filesystem::path& out) {
         std::ofstream(out) << "user data\n";
         p.symlink(out, ".dockerignore");
       },
       "user data\n", std::nullopt},
      {"dangling link out",
       [](const ProjectDir& p, const std::filesystem::path& out) { p.symlink(out, ".dockerignore"); }, "",
       std::nullopt},
      {"fifo", [](const ProjectDir& p, const std::filesystem::path&) { p.fifo(".dockerignore"); }, "", std::nullopt},
      {"link inside",
       [](const ProjectDir& p, const std::filesystem::path&) {
         p.write("real", "dist\n");
         p.symlink("real", ".dockerignore");
       },
       "", "dist\n" + complete},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProjectDir p;
    p.write("Dockerfile", "FROM scratch\n");
    // outside sits in the fixture's base next to the project, so a link to it leaves the project.
    const std::filesystem::path outside = p.base() / "outside";
    c.setup(p, outside);
    // The plan is taken before hardening so that its prediction can be compared with the real
    // effect.
    auto plan = PlanDockerfile(p.path(), std::nullopt);
    ASSERT_TRUE(plan.has_value());
    enforceSecureDockerignore(p.path());
    if (c.outsideAfter.empty()) {
      EXPECT_FALSE(std::filesystem::exists(outside));
    } else {
      EXPECT_EQ(vt::testing::fileBytes(outside), c.outsideAfter);
    }
    if (c.inside) {
      EXPECT_EQ(p.read("real"), *c.inside);
      // For a link inside the project, both the target file and the plan show the original content
      // with every pattern appended.
      EXPECT_EQ(plan->dockerignore, *c.inside);
    } else {
      // When nothing inside the project changes, the plan foretells no .dockerignore content.
      EXPECT_EQ(plan->dockerignore, std::nullopt);
    }
  }
#endif
}

// ---- Planning without writing ---------------------------------------------

// Every file of the project with its content.
std::map<std::string, std::string> snapshot(const ProjectDir& p) {
  // Entries are keyed by their path relative to the project; regular files map to their bytes and
  // every other entry to "<dir>".
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(p.path())) {
    const std::string rel = std::filesystem::relative(e.path(), p.path()).string();
    out[rel] = e.is_regular_file() ? p.read(rel) : std::string("<dir>");
  }
  return out;
}

// One copy of each project is only planned and must stay unchanged; a twin copy is written. The
// plan's build result must equal WriteDockerfile's, and its dockerfile and dockerignore must be
// exactly the contents that changed or appeared.
TEST(PlanDockerfile, ForetellsWhatWriteDockerfileLeavesAndWritesNothing) {
  struct PlanCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::optional<Detection> detection;  // absent: analyzed
  };
  const std::vector<PlanCase> cases = {
      {"fresh node project", {{"package.json", "{\"scripts\": {\"start\": \"node .\"}}"}}, std::nullopt},
      {"node project with its own ignore file",
       {{"package.json", "{\"scripts\": {\"start\": \"node .\"}}"}, {".dockerignore", "dist"}},
       std::nullopt},
      {"own recipe, ignore file incomplete",
       {{"Dockerfile", "FROM scratch\n"}, {".dockerignore", "*.env\n"}},
       std::nullopt},
      {"own recipe, ignore file complete",
       {{"Dockerfile", "FROM scratch\n"}, {".dockerignore", ".env\n*.env\n.git\n*.pem\n*.key\n"}},
       std::nullopt},
      {"go project", {{"go.mod", "module x\ngo 1.21\n"}}, std::nullopt},
      {"overridden type over an own recipe", {{"Dockerfile", "FROM mine\n"}}, det("go", 8080)},
      {"overridden node type over an own recipe",
       {{"Dockerfile", "FROM mine\n"}},
       det("nodejs", 8080, SET(startCommand, "npm start"))},
      {"unknown project", {{"README", "hi"}}, std::nullopt},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProjectDir planned;
    ProjectDir written;
    for (const auto& [name, content] : c.files) {
      planned.write(name, content);
      written.write(name, content);
    }
    const auto before = snapshot(planned);
    auto plan = PlanDockerfile(planned.path(), c.detection);
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(snapshot(planned), before);

    const auto beforeWrite = snapshot(written);
    auto built = WriteDockerfile(written.path(), c.detection);
    ASSERT_TRUE(built.has_value());
    EXPECT_EQ(plan->build, *built);
    const auto after = snapshot(written);
    // Gives the new content only when the file appeared or its bytes changed; an untouched or
    // absent file gives nullopt, which matches a plan that foretells no write.
    auto changed = [&](const std::string& name) -> std::optional<std::string> {
      const auto was = beforeWrite.find(name);
      const auto is = after.find(name);
      if (is == after.end() || (was != beforeWrite.end() && was->second == is->second)) return std::nullopt;
      return is->second;
    };
    EXPECT_EQ(plan->dockerfile, changed("Dockerfile"));
    EXPECT_EQ(plan->dockerignore, changed(".dockerignore"));
    // Any file created besides Dockerfile and .dockerignore fails the case.
    std::set<std::string> names;
    for (const auto& [name, content] : after) names.insert(name);
    for (const auto& [name, content] : beforeWrite) names.erase(name);
    for (const char* file : {"Dockerfile", ".dockerignore"}) names.erase(file);
    EXPECT_TRUE(names.empty()) << "WriteDockerfile made other files: " << *names.begin();
  }
}

TEST(Hardening, AdditionIsWhatGetsAppended) {
  // The addition starts with a line feed when the existing text is non-empty and lacks a final
  // one. It lists only the absent patterns and is empty when all of them are present.
  EXPECT_EQ(secureDockerignoreAddition(""), ".env\n*.env\n.git\n*.pem\n*.key\n");
  EXPECT_EQ(secureDockerignoreAddition("dist"), "\n.env\n*.env\n.git\n*.pem\n*.key\n");
  EXPECT_EQ(secureDockerignoreAddition("*.env\n.gitignore\n"), "*.pem\n*.key\n");
  EXPECT_EQ(secureDockerignoreAddition(".env\n*.env\n.git\n*.pem\n*.key"), "");  // no line feed added either
}

}  // namespace
}  // namespace vt::buildpack
