/*
 * Reads a file line by line through one fixed buffer of kMaxLine bytes. next returns views into
 * that buffer, which hold only until the following call, with a trailing "\r" removed. A line of
 * kMaxLine bytes or more, a full buffer or a read error stops the reader for good.
 */
#include "detect/line_reader.h"

#include <cstring>

#include "core/native_files.h"

namespace vt::detect {

LineReader::LineReader(const std::filesystem::path& path)
    : file_(native::openStream(native::textOfPath(path), "rb")), buf_(kMaxLine, '\0') {}

LineReader::~LineReader() {
  if (file_ != nullptr) std::fclose(file_);
}

// Moves the unconsumed bytes to the front and reads more after them; false
// when nothing could be added.
bool LineReader::fill() {
  if (eof_) return false;
  if (start_ > 0) {
    // Moves the unread tail to the front so that the rest of the buffer is free for the next read.
    std::memmove(buf_.data(), buf_.data() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  // The buffer is full of one unfinished line, so nothing more can be added.
  if (end_ == buf_.size()) return false;
  const std::size_t n = std::fread(buf_.data() + end_, 1, buf_.size() - end_, file_);
  if (n == 0) {
    eof_ = true;
    return false;
  }
  end_ += n;
  return true;
}

std::optional<std::string_view> LineReader::next() {
  if (file_ == nullptr || stopped_) return std::nullopt;
  std::size_t scanned = start_;
  for (;;) {
    const char* base = buf_.data();
    const void* nl = std::memchr(base + scanned, '\n', end_ - scanned);
    if (nl != nullptr) {
      const std::size_t pos = static_cast<const char*>(nl) - base;
      // A line whose length reaches kMaxLine stops the reader rather than being returned.
      if (pos - start_ >= kMaxLine) break;
      std::string_view line(base + start_, pos - start_);
      start_ = pos + 1;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      return line;
    }
    const std::size_t pending = end_ - start_;
    if (pending >= kMaxLine) break;
    // fill may move the bytes, which is why base is recomputed at the top of each loop pass.
    if (!fill()) {
      if (!eof_ || std::ferror(file_) != 0) break;  // buffer full or read error
      // End of file with nothing pending: there are no more lines.
      if (end_ == start_) return std::nullopt;
      std::string_view line(buf_.data() + start_, end_ - start_);
      start_ = end_;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      return line;
    }
    // The search resumes after the bytes that were already searched, counted from the moved start.
    scanned = start_ + pending;
  }
  stopped_ = true;
  return std::nullopt;
}

}  // namespace vt::detect
