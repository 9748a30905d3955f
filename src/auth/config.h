// A manager of one JSON configuration record in one file (the credential
// file is its one user), and the per-user configuration path.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.h"
#include "core/files.h"
#include "core/log.h"
#include "json/encode.h"
#include "json/parse.h"

namespace vt::auth {

// The per-user configuration directory joined with `appDir`, created with
// its missing parents (mode 0755), joined with `fileName` ("config.json"
// when empty). Errors of the lookup or the creation come back unchanged.
[[nodiscard]] core::Result<std::filesystem::path> UserConfigPath(const std::filesystem::path& appDir,
                                                                 std::string_view fileName);

// Create `dir` and its missing parents with mode 0755.
[[nodiscard]] core::Result<void> makeDirs(const std::filesystem::path& dir);

// Where a manager's records go: a given logger (the command logger, silent
// without --debug), or the manager's own writer of Info-and-above records to
// standard error, which the user sees without --debug.
class RecordSink {
 public:
  [[nodiscard]] static RecordSink own();
  [[nodiscard]] static RecordSink of(core::log::Logger logger);
  void debug(std::string_view msg, std::initializer_list<core::log::Attr> attrs = {}) const;
  void info(std::string_view msg, std::initializer_list<core::log::Attr> attrs = {}) const;
  void warn(std::string_view msg, std::initializer_list<core::log::Attr> attrs = {}) const;
  void error(std::string_view msg, std::initializer_list<core::log::Attr> attrs = {}) const;

 private:
  void write(core::log::Level level, std::string_view msg, std::initializer_list<core::log::Attr> attrs) const;
  std::optional<core::log::Logger> logger_;
};

// How a manager keeps its record on disk: as it is, or sealed with this
// machine's key (the credential file; protect.h), opened in memory only.
enum class AtRest { plain, machineSealed };

class ConfigFile;

// The file's exclusive lock, held for a read-modify-write of the record by
// this process against the others. A second lock of the same ConfigFile
// while one is held costs nothing.
class RecordLock {
 public:
  RecordLock(RecordLock&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
  RecordLock& operator=(RecordLock&&) = delete;
  ~RecordLock();

 private:
  friend class ConfigFile;
  explicit RecordLock(const ConfigFile* owner) : owner_(owner) {}
  const ConfigFile* owner_;
};

// A write of the record whose temporary file is already made and filled
// to about the record's size: a read-only or full file system or a
// file-size limit has shown itself before anything is spent on it.
class ReservedWrite {
 public:
  explicit ReservedWrite(core::AtomicFileWrite pending) : pending_(std::move(pending)) {}

 private:
  friend class ConfigFile;
  core::AtomicFileWrite pending_;
};

// The record-independent half of ConfigManager: file handling and records.
class ConfigFile {
 public:
  ConfigFile(std::filesystem::path path, RecordSink sink, AtRest atRest);
  ConfigFile(ConfigFile&&) noexcept;
  ConfigFile& operator=(ConfigFile&&) = delete;
  ~ConfigFile();
  // The record's bytes (opened in memory when sealed); nullopt (and an Info
  // record) when the file does not exist. A sealed file that does not open
  // comes back as it is, for the parser to refuse. A plain file found where
  // a sealed one belongs (an earlier version, or written by hand) is sealed
  // on disk on the way.
  [[nodiscard]] core::Result<std::optional<std::string>> read() const;
  // Write the encoded record (directory created first), atomically, mode 0600.
  [[nodiscard]] core::Result<void> write(std::string_view bytes) const;
  // Make the temporary file of the next write now; write(bytes, reserved) ends it.
  [[nodiscard]] core::Result<ReservedWrite> reserveWrite() const;
  [[nodiscard]] core::Result<void> write(std::string_view bytes, ReservedWrite& reserved) const;
  // Delete the file; a missing file is success.
  [[nodiscard]] core::Result<void> clear() const;
  // The lock file "<name>.lock" beside the file, waited for a bounded time.
  [[nodiscard]] core::Result<RecordLock> lock() const;
  void parseFailed(const core::Error& e) const;
  void loaded() const;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  friend class RecordLock;
  struct Held;
  [[nodiscard]] core::Result<std::string> sealed(std::string_view plain) const;
  [[nodiscard]] std::string openSealed(std::string bytes) const;
  [[nodiscard]] core::Result<void> writeFailed(const core::Error& e) const;
  std::filesystem::path path_;
  RecordSink sink_;
  AtRest atRest_;
  mutable int lockDepth_ = 0;
  mutable std::unique_ptr<Held> held_;
};

// An empty path means "config.json" in the working directory.
[[nodiscard]] std::filesystem::path resolveConfigPath(const std::filesystem::path& configPath, const RecordSink& sink);

// Loads, saves and clears one record of type T, which provides
// `json::Value toJSON(const T&)` and `Result<void> fromJSON(const json::Value&, T&)`.
template <typename T>
class ConfigManager {
 public:
  // No logger: the manager's own writer on standard error (see RecordSink).
  [[nodiscard]] static ConfigManager New(const std::filesystem::path& configPath,
                                         std::optional<core::log::Logger> logger, T defaultCfg,
                                         AtRest atRest = AtRest::plain) {
    RecordSink sink = logger ? RecordSink::of(*logger) : RecordSink::own();
    std::filesystem::path path = resolveConfigPath(configPath, sink);
    return ConfigManager(ConfigFile(std::move(path), std::move(sink), atRest), std::move(defaultCfg));
  }

  // Always a usable record: the defaults when the file is missing (no
  // error) or cannot be read or parsed (with the error).
  [[nodiscard]] std::pair<T, std::optional<core::Error>> Load() const {
    T cfg = defaultCfg_;
    auto bytes = file_.read();
    if (!bytes) return {defaultCfg_, bytes.error()};
    if (!*bytes) return {cfg, std::nullopt};
    auto parsed = json::parse(**bytes);
    core::Result<void> decoded = parsed ? fromJSON(*parsed, cfg) : core::Result<void>(std::unexpected(parsed.error()));
    if (!decoded) {
      file_.parseFailed(decoded.error());
      return {defaultCfg_, decoded.error()};
    }
    file_.loaded();
    return {cfg, std::nullopt};
  }

  [[nodiscard]] core::Result<void> Save(const T& cfg) const { return file_.write(json::encodeIndent(toJSON(cfg))); }
  // A read-modify-write against other processes: Lock, Load the record as
  // it is now, ReserveSave, do what cannot be taken back, Save(cfg, reserved).
  [[nodiscard]] core::Result<RecordLock> Lock() const { return file_.lock(); }
  [[nodiscard]] core::Result<ReservedWrite> ReserveSave() const { return file_.reserveWrite(); }
  [[nodiscard]] core::Result<void> Save(const T& cfg, ReservedWrite& reserved) const {
    return file_.write(json::encodeIndent(toJSON(cfg)), reserved);
  }
  [[nodiscard]] core::Result<void> Clear() const { return file_.clear(); }
  [[nodiscard]] const std::filesystem::path& path() const { return file_.path(); }

 private:
  ConfigManager(ConfigFile file, T defaultCfg) : file_(std::move(file)), defaultCfg_(std::move(defaultCfg)) {}
  ConfigFile file_;
  T defaultCfg_;
};

}  // namespace vt::auth
