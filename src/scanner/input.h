// How the scanner reads the project: only regular files are ever opened (a
// FIFO or device named like a checked file must not block or stream forever),
// every failure means "cannot be read", and text is made valid UTF-8 before
// it meets a pattern so stray bytes match the way "any character" should.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vt::scanner::input {

// The whole content of the regular file at `path`, or nullopt when it cannot
// be opened or read.
[[nodiscard]] std::optional<std::string> readRegularFile(const std::filesystem::path& path);

// At most `limit` bytes from the start of the regular file at `path`, or
// nullopt when it cannot be opened or read.
[[nodiscard]] std::optional<std::string> readPrefix(const std::filesystem::path& path, std::size_t limit);

enum class Presence { Absent, Present, Unknown };
// Absent only when the system answers "no such file" (symlinks followed);
// Unknown for any other failure to examine it.
[[nodiscard]] Presence presence(const std::filesystem::path& path);

// A line of this many bytes or more (before its line feed) ends a read.
inline constexpr std::size_t kMaxLineBytes = 64 * 1024;

// Reads a regular file line by line in bounded memory. Each line comes
// without its line feed and without one carriage return before it. A read
// error or an over-long line ends the reading quietly.
class LineReader {
 public:
  explicit LineReader(const std::filesystem::path& path);
  // The same reading of a text held in memory, as if it were the file's.
  [[nodiscard]] static LineReader overText(std::string text);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // False when the file could not be opened.
  [[nodiscard]] bool opened() const { return fd_ >= 0 || inMemory_; }
  // The next line (valid until the next call), or nullopt at the end.
  [[nodiscard]] std::optional<std::string_view> next();

 private:
  struct InMemory {};
  LineReader(InMemory, std::string text);
  bool fill();  // read more; false at end of file or on error
  int fd_ = -1;
  bool inMemory_ = false;
  std::string buf_;
  std::size_t pos_ = 0;
  bool eof_ = false;
  bool done_ = false;
};

// `text` itself when it is valid UTF-8, else a copy in `storage` with every
// undecodable byte replaced by U+FFFD.
[[nodiscard]] std::string_view matchable(std::string_view text, std::string& storage);

}  // namespace vt::scanner::input
