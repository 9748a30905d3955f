/*
 * Handles the file side of one configuration record: directories, the per-user path, where records
 * are logged, and a ConfigFile that reads, seals, writes and clears the file. Reads open sealed
 * bytes in memory, and a plain file found where a sealed one belongs is resealed on the way.
 * Writes seal first, then replace the file atomically with mode 0600, either at once or through a
 * temporary file made earlier by reserveWrite. lock() takes a lock file beside the record, counted
 * in lockDepth_ so nested locks of one ConfigFile share one OS lock until the last RecordLock
 * goes.
 */
#include "auth/config.h"

#include <algorithm>
#include <cerrno>

#include "auth/protect.h"
#include "console/console.h"
#include "core/files.h"
#include "core/native_files.h"
#include "core/time.h"
#include "os/os.h"

namespace vt::auth {

namespace fs = std::filesystem;

// Creates the path one prefix at a time. A prefix that already exists as a directory passes, and
// one that exists as anything else fails as ENOTDIR, so a regular file named "cli" on the way
// reports mkdir with "not a directory" rather than EEXIST.
core::Result<void> makeDirs(const fs::path& dir) {
  fs::path current;
  for (const auto& part : dir) {
    current /= part;
    if (current == current.root_path()) continue;
    const std::string text = core::native::textOfPath(current);
    if (core::native::makeDirectory(text, 0755)) continue;
    // errno is saved here because statPath below may overwrite it.
    int err = errno;
    core::native::FileInfo info;
    if (err == EEXIST && core::native::statPath(text, info) && info.kind == core::native::FileKind::directory) continue;
    return core::fail(core::pathError("mkdir", text, err == EEXIST ? ENOTDIR : err));
  }
  return {};
}

core::Result<fs::path> UserConfigPath(const fs::path& appDir, std::string_view fileName) {
  VT_TRY_ASSIGN(fs::path base, os::userConfigDir());
  // "vantora/cli" names two directories: joined with the system's separator.
  fs::path dir = (base / appDir).make_preferred();
  VT_TRY(makeDirs(dir));
  return dir / core::native::pathFromText(fileName.empty() ? std::string_view("config.json") : fileName);
}

RecordSink RecordSink::own() { return RecordSink(); }

RecordSink RecordSink::of(core::log::Logger logger) {
  RecordSink s;
  s.logger_ = std::move(logger);
  return s;
}

// With a logger, every record goes to it and the logger decides what to show. Without one, records
// below Info are dropped and the rest are formatted with the current time and written to standard
// error as one line.
void RecordSink::write(core::log::Level level, std::string_view msg,
                       std::initializer_list<core::log::Attr> attrs) const {
  if (logger_) {
    logger_->log(level, msg, std::vector<core::log::Attr>(attrs));
    return;
  }
  if (level < core::log::Level::Info) return;
  std::string line = core::log::formatRecord(core::formatLogTime(std::chrono::system_clock::now()), level, msg,
                                             std::vector<core::log::Attr>(attrs));
  line.push_back('\n');
  console::writeErr(line);
}

void RecordSink::debug(std::string_view msg, std::initializer_list<core::log::Attr> attrs) const {
  write(core::log::Level::Debug, msg, attrs);
}
void RecordSink::info(std::string_view msg, std::initializer_list<core::log::Attr> attrs) const {
  write(core::log::Level::Info, msg, attrs);
}
void RecordSink::warn(std::string_view msg, std::initializer_list<core::log::Attr> attrs) const {
  write(core::log::Level::Warn, msg, attrs);
}
void RecordSink::error(std::string_view msg, std::initializer_list<core::log::Attr> attrs) const {
  write(core::log::Level::Error, msg, attrs);
}

fs::path resolveConfigPath(const fs::path& configPath, const RecordSink& sink) {
  if (!configPath.empty()) return configPath;
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  // The fallback is relative, so it resolves against whatever the working directory is when the
  // file is later opened.
  if (ec) {
    sink.error("failed to get working directory, using relative path", {{"error", "getwd: " + ec.message()}});
    return "config.json";
  }
  return cwd / "config.json";
}

namespace {
// A lock holder keeps it for one token refresh, whose request has its own
// limit of 30 s.
constexpr std::chrono::seconds kLockWait{40};
}  // namespace

// Exists only while held_ is set, that is, while at least one RecordLock of this ConfigFile is
// alive.
struct ConfigFile::Held {
  os::FileLock lock;
};

ConfigFile::ConfigFile(fs::path path, RecordSink sink, AtRest atRest)
    : path_(std::move(path)), sink_(std::move(sink)), atRest_(atRest) {}
ConfigFile::ConfigFile(ConfigFile&&) noexcept = default;
ConfigFile::~ConfigFile() = default;

// The last RecordLock of a ConfigFile to be destroyed resets held_, which releases the file lock.
// A moved-from lock has no owner and does nothing.
RecordLock::~RecordLock() {
  if (owner_ != nullptr && --owner_->lockDepth_ == 0) owner_->held_.reset();
}

// Only the outermost call creates the directory and waits up to 40 s for "<path>.lock". If that
// fails, lockDepth_ stays 0. Nested calls only count, so two locks give depth 2 and the file stays
// locked until both are destroyed.
core::Result<RecordLock> ConfigFile::lock() const {
  if (lockDepth_ == 0) {
    VT_TRY(makeDirs(path_.parent_path()));
    fs::path lockPath = path_;
    lockPath += ".lock";
    VT_TRY_ASSIGN(os::FileLock taken, os::lockFile(lockPath, kLockWait));
    held_ = std::make_unique<Held>(Held{std::move(taken)});
  }
  ++lockDepth_;
  return RecordLock(this);
}

core::Result<std::string> ConfigFile::sealed(std::string_view plain) const {
  if (atRest_ == AtRest::plain) return std::string(plain);
  // No key (no machine identifier) means no write: the tokens never go to
  // disk in the clear.
  VT_TRY_ASSIGN(std::string key, getEncryptionKey());
  return protectBytes(key, plain);
}

std::string ConfigFile::openSealed(std::string bytes) const {
  if (!isProtected(bytes)) return bytes;
  // With no key, the sealed bytes come back unchanged and fail in the parser, which logs the
  // failure.
  auto key = getEncryptionKey();
  if (!key) return bytes;
  auto plain = unprotectBytes(*key, bytes);
  // Another machine's, or a changed or cut file: the parser refuses it.
  return plain ? std::move(*plain) : std::move(bytes);
}

core::Result<std::optional<std::string>> ConfigFile::read() const {
  core::native::FileInfo info;
  // Only a missing file counts as "no record". Any other stat failure falls through to readFile,
  // which reports its own error.
  if (!core::native::statPath(core::native::textOfPath(path_), info) && errno == ENOENT) {
    sink_.info("config file not found, using defaults", {{"path", core::native::textOfPath(path_)}});
    return std::optional<std::string>();
  }
  auto bytes = core::readFile(path_);
  if (!bytes) {
    sink_.error("failed to read config file",
                {{"path", core::native::textOfPath(path_)}, {"error", bytes.error().text()}});
    return std::unexpected(bytes.error());
  }
  // Plain mode, an empty file, or bytes already sealed need no resealing. An empty file is left
  // for the parser.
  if (atRest_ == AtRest::plain || bytes->empty() || isProtected(*bytes))
    return std::optional<std::string>(openSealed(std::move(*bytes)));
  // Plain where it should be sealed: seal it, under the lock and from a
  // fresh read, so that a record another process wrote meanwhile is not
  // put back to this older one. Whatever fails, the bytes read still serve.
  if (auto held = lock()) {
    if (auto again = core::readFile(path_)) {
      *bytes = std::move(*again);
      // The fresh read may find the file already sealed by another process. Then nothing is
      // rewritten and the sealed bytes are opened instead.
      if (!bytes->empty() && !isProtected(*bytes)) {
        if (auto seal = sealed(*bytes)) (void)core::writeFileAtomic(path_, *seal, 0600);
      }
    }
  }
  return std::optional<std::string>(openSealed(std::move(*bytes)));
}

void ConfigFile::parseFailed(const core::Error& e) const {
  sink_.error("failed to parse config file", {{"path", core::native::textOfPath(path_)}, {"error", e.text()}});
}

void ConfigFile::loaded() const { sink_.debug("loaded config", {{"path", core::native::textOfPath(path_)}}); }

core::Result<void> ConfigFile::writeFailed(const core::Error& e) const {
  sink_.error("failed to write config file", {{"path", core::native::textOfPath(path_)}, {"error", e.text()}});
  return core::fail(e);
}

core::Result<ReservedWrite> ConfigFile::reserveWrite() const {
  if (auto dir = makeDirs(path_.parent_path()); !dir) {
    sink_.error("failed to create config directory",
                {{"path", core::native::textOfPath(path_.parent_path())}, {"error", dir.error().text()}});
    return std::unexpected(dir.error());
  }
  // The next record has the shape of this one; a small floor for the first.
  core::native::FileInfo info;
  // For example, a 300-byte record reserves 512 zero bytes and a 2048-byte one reserves 2048.
  // Filling the temporary file now makes a full disk or size limit fail here and not at commit.
  std::size_t size = 512;
  if (core::native::statPath(core::native::textOfPath(path_), info) && info.kind == core::native::FileKind::regular)
    size = std::max<std::size_t>(size, static_cast<std::size_t>(info.size));
  auto pending = core::AtomicFileWrite::begin(path_, std::string(size, '\0'), 0600);
  // writeFailed logs the error and returns it as a failure, and the error is taken back out to fit
  // this result type.
  if (!pending) return std::unexpected(writeFailed(pending.error()).error());
  return ReservedWrite(std::move(*pending));
}

// Sealing happens here and not at reservation, so a missing key can still fail at this point. It
// is logged and returned like a failed commit.
core::Result<void> ConfigFile::write(std::string_view bytes, ReservedWrite& reserved) const {
  auto seal = sealed(bytes);
  if (!seal) return writeFailed(seal.error());
  if (auto w = reserved.pending_.commit(*seal); !w) return writeFailed(w.error());
  sink_.debug("saved config", {{"path", core::native::textOfPath(path_)}});
  return {};
}

// Unlike the reserved path, this one creates the directory and the temporary file only when the
// record is ready.
core::Result<void> ConfigFile::write(std::string_view bytes) const {
  if (auto dir = makeDirs(path_.parent_path()); !dir) {
    sink_.error("failed to create config directory",
                {{"path", core::native::textOfPath(path_.parent_path())}, {"error", dir.error().text()}});
    return dir;
  }
  auto seal = sealed(bytes);
  if (!seal) return writeFailed(seal.error());
  // Atomic so a crash or a full disk never costs the user a stored login,
  // and a reader never sees half a record.
  if (auto w = core::writeFileAtomic(path_, *seal, 0600); !w) return writeFailed(w.error());
  sink_.debug("saved config", {{"path", core::native::textOfPath(path_)}});
  return {};
}

core::Result<void> ConfigFile::clear() const {
  // errno is read right after the failed remove. ENOENT means success with a Debug record, and any
  // other value becomes a "remove" path error.
  if (!core::native::removeFile(core::native::textOfPath(path_))) {
    int err = errno;
    if (err == ENOENT) {
      sink_.debug("config file did not exist, nothing to clear", {{"path", core::native::textOfPath(path_)}});
      return {};
    }
    core::Error e = core::pathError("remove", core::native::textOfPath(path_), err);
    sink_.error("failed to delete config file", {{"path", core::native::textOfPath(path_)}, {"error", e.text()}});
    return core::fail(e);
  }
  sink_.info("cleared config file", {{"path", core::native::textOfPath(path_)}});
  return {};
}

}  // namespace vt::auth
