#include "auth/config.h"

#include <cerrno>

#include "console/console.h"
#include "core/files.h"
#include "core/native_files.h"
#include "core/time.h"
#include "os/os.h"

namespace vt::auth {

namespace fs = std::filesystem;

Result<void> makeDirs(const fs::path& dir) {
  fs::path current;
  for (const auto& part : dir) {
    current /= part;
    if (current == current.root_path()) continue;
    const std::string text = native::textOfPath(current);
    if (native::makeDirectory(text, 0755)) continue;
    int err = errno;
    native::FileInfo info;
    if (err == EEXIST && native::statPath(text, info) && info.kind == native::FileKind::directory) continue;
    return fail(pathError("mkdir", text, err == EEXIST ? ENOTDIR : err));
  }
  return {};
}

Result<fs::path> UserConfigPath(const fs::path& appDir, std::string_view fileName) {
  VT_TRY_ASSIGN(fs::path base, os::userConfigDir());
  // "vantora/cli" names two directories: joined with the system's separator.
  fs::path dir = (base / appDir).make_preferred();
  VT_TRY(makeDirs(dir));
  return dir / native::pathFromText(fileName.empty() ? std::string_view("config.json") : fileName);
}

RecordSink RecordSink::own() { return RecordSink(); }

RecordSink RecordSink::of(log::Logger logger) {
  RecordSink s;
  s.logger_ = std::move(logger);
  return s;
}

void RecordSink::write(log::Level level, std::string_view msg, std::initializer_list<log::Attr> attrs) const {
  if (logger_) {
    logger_->log(level, msg, std::vector<log::Attr>(attrs));
    return;
  }
  if (level < log::Level::Info) return;
  std::string line = log::formatRecord(formatLogTime(std::chrono::system_clock::now()), level, msg,
                                       std::vector<log::Attr>(attrs));
  line.push_back('\n');
  console::writeErr(line);
}

void RecordSink::debug(std::string_view msg, std::initializer_list<log::Attr> attrs) const {
  write(log::Level::Debug, msg, attrs);
}
void RecordSink::info(std::string_view msg, std::initializer_list<log::Attr> attrs) const {
  write(log::Level::Info, msg, attrs);
}
void RecordSink::warn(std::string_view msg, std::initializer_list<log::Attr> attrs) const {
  write(log::Level::Warn, msg, attrs);
}
void RecordSink::error(std::string_view msg, std::initializer_list<log::Attr> attrs) const {
  write(log::Level::Error, msg, attrs);
}

fs::path resolveConfigPath(const fs::path& configPath, const RecordSink& sink) {
  if (!configPath.empty()) return configPath;
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (ec) {
    sink.error("failed to get working directory, using relative path", {{"error", "getwd: " + ec.message()}});
    return "config.json";
  }
  return cwd / "config.json";
}

Result<std::optional<std::string>> ConfigFile::read() const {
  native::FileInfo info;
  if (!native::statPath(native::textOfPath(path_), info) && errno == ENOENT) {
    sink_.info("config file not found, using defaults", {{"path", native::textOfPath(path_)}});
    return std::optional<std::string>();
  }
  auto bytes = readFile(path_);
  if (!bytes) {
    sink_.error("failed to read config file", {{"path", native::textOfPath(path_)}, {"error", bytes.error().text()}});
    return std::unexpected(bytes.error());
  }
  return std::optional<std::string>(std::move(*bytes));
}

void ConfigFile::parseFailed(const Error& e) const {
  sink_.error("failed to parse config file", {{"path", native::textOfPath(path_)}, {"error", e.text()}});
}

void ConfigFile::loaded() const { sink_.debug("loaded config", {{"path", native::textOfPath(path_)}}); }

Result<void> ConfigFile::write(std::string_view bytes) const {
  if (auto dir = makeDirs(path_.parent_path()); !dir) {
    sink_.error("failed to create config directory",
                {{"path", native::textOfPath(path_.parent_path())}, {"error", dir.error().text()}});
    return dir;
  }
  // Atomic so a crash or a full disk never costs the user a stored login.
  if (auto w = writeFileAtomic(path_, bytes, 0600); !w) {
    sink_.error("failed to write config file", {{"path", native::textOfPath(path_)}, {"error", w.error().text()}});
    return w;
  }
  sink_.debug("saved config", {{"path", native::textOfPath(path_)}});
  return {};
}

Result<void> ConfigFile::clear() const {
  if (!native::removeFile(native::textOfPath(path_))) {
    int err = errno;
    if (err == ENOENT) {
      sink_.debug("config file did not exist, nothing to clear", {{"path", native::textOfPath(path_)}});
      return {};
    }
    Error e = pathError("remove", native::textOfPath(path_), err);
    sink_.error("failed to delete config file", {{"path", native::textOfPath(path_)}, {"error", e.text()}});
    return fail(e);
  }
  sink_.info("cleared config file", {{"path", native::textOfPath(path_)}});
  return {};
}

}  // namespace vt::auth
