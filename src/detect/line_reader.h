// Reads a file line by line in constant memory, with the bound every reader
// of user files here shares: a line of 64 KiB or more (before its line feed)
// ends the reading, as does a read error. A trailing carriage return is
// removed from each line.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vt::detect {

class LineReader {
 public:
  static constexpr std::size_t kMaxLine = 64 * 1024;

  // Opens `path`; `isOpen()` tells whether that worked.
  explicit LineReader(const std::filesystem::path& path);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  [[nodiscard]] bool isOpen() const { return file_ != nullptr; }
  // The next line (valid until the next call), or nothing at the end of the
  // file, after a read error, or at a line that is too long.
  [[nodiscard]] std::optional<std::string_view> next();

 private:
  [[nodiscard]] bool fill();

  std::FILE* file_ = nullptr;
  std::string buf_;        // kMaxLine bytes of storage
  std::size_t start_ = 0;  // first unconsumed byte
  std::size_t end_ = 0;    // one past the last buffered byte
  bool eof_ = false;
  bool stopped_ = false;
};

}  // namespace vt::detect
