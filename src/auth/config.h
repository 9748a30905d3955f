// A manager of one JSON configuration record in one file (the credential
// file is its one user), and the per-user configuration path.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"
#include "core/log.h"

namespace vt::auth {

// The per-user configuration directory joined with `appDir`, created with
// its missing parents (mode 0755), joined with `fileName` ("config.json"
// when empty). Errors of the lookup or the creation come back unchanged.
[[nodiscard]] Result<std::filesystem::path> UserConfigPath(const std::filesystem::path& appDir,
                                                           std::string_view fileName);

// Create `dir` and its missing parents with mode 0755.
[[nodiscard]] Result<void> makeDirs(const std::filesystem::path& dir);

// Where a manager's records go: a given logger (the command logger, silent
// without --debug), or the manager's own writer of Info-and-above records to
// standard error, which the user sees without --debug.
class RecordSink {
 public:
  [[nodiscard]] static RecordSink own();
  [[nodiscard]] static RecordSink of(log::Logger logger);
  void debug(std::string_view msg, std::initializer_list<log::Attr> attrs = {}) const;
  void info(std::string_view msg, std::initializer_list<log::Attr> attrs = {}) const;
  void warn(std::string_view msg, std::initializer_list<log::Attr> attrs = {}) const;
  void error(std::string_view msg, std::initializer_list<log::Attr> attrs = {}) const;

 private:
  void write(log::Level level, std::string_view msg, std::initializer_list<log::Attr> attrs) const;
  std::optional<log::Logger> logger_;
};

// The record-independent half of ConfigManager: file handling and records.
class ConfigFile {
 public:
  ConfigFile(std::filesystem::path path, RecordSink sink) : path_(std::move(path)), sink_(std::move(sink)) {}
  // The file's bytes; nullopt (and an Info record) when it does not exist.
  [[nodiscard]] Result<std::optional<std::string>> read() const;
  // Write the encoded record (directory created first), atomically, mode 0600.
  [[nodiscard]] Result<void> write(std::string_view bytes) const;
  // Delete the file; a missing file is success.
  [[nodiscard]] Result<void> clear() const;
  void parseFailed(const Error& e) const;
  void loaded() const;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  RecordSink sink_;
};

// An empty path means "config.json" in the working directory.
[[nodiscard]] std::filesystem::path resolveConfigPath(const std::filesystem::path& configPath, const RecordSink& sink);

// Loads, saves and clears one record of type T, which provides
// `json::Value toJSON(const T&)` and `Result<void> fromJSON(const json::Value&, T&)`.
template <typename T>
class ConfigManager {
 public:
  // No logger: the manager's own writer on standard error (see RecordSink).
  [[nodiscard]] static ConfigManager New(const std::filesystem::path& configPath, std::optional<log::Logger> logger,
                                         T defaultCfg) {
    RecordSink sink = logger ? RecordSink::of(*logger) : RecordSink::own();
    std::filesystem::path path = resolveConfigPath(configPath, sink);
    return ConfigManager(ConfigFile(std::move(path), std::move(sink)), std::move(defaultCfg));
  }

  // Always a usable record: the defaults when the file is missing (no
  // error) or cannot be read or parsed (with the error).
  [[nodiscard]] std::pair<T, std::optional<Error>> Load() const {
    T cfg = defaultCfg_;
    auto bytes = file_.read();
    if (!bytes) return {defaultCfg_, bytes.error()};
    if (!*bytes) return {cfg, std::nullopt};
    auto parsed = json::parse(**bytes);
    Result<void> decoded = parsed ? fromJSON(*parsed, cfg) : Result<void>(std::unexpected(parsed.error()));
    if (!decoded) {
      file_.parseFailed(decoded.error());
      return {defaultCfg_, decoded.error()};
    }
    file_.loaded();
    return {cfg, std::nullopt};
  }

  [[nodiscard]] Result<void> Save(const T& cfg) const { return file_.write(json::encodeIndent(toJSON(cfg))); }
  [[nodiscard]] Result<void> Clear() const { return file_.clear(); }
  [[nodiscard]] const std::filesystem::path& path() const { return file_.path(); }

 private:
  ConfigManager(ConfigFile file, T defaultCfg) : file_(std::move(file)), defaultCfg_(std::move(defaultCfg)) {}
  ConfigFile file_;
  T defaultCfg_;
};

}  // namespace vt::auth
