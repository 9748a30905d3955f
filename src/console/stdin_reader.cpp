#include "console/stdin_reader.h"

#include <unistd.h>

#include <cerrno>

namespace vt::console {

namespace {
constexpr std::size_t kChunk = 4096;
}  // namespace

// End of input is not latched: at a terminal more may be typed after Ctrl+D.
bool StdinReader::fill() {
  char chunk[kChunk];
  for (;;) {
    ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n > 0) {
      buffer_.append(chunk, static_cast<std::size_t>(n));
      eof_ = false;
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    eof_ = true;
    return false;
  }
}

std::string StdinReader::readLine() {
  std::size_t scanned = 0;
  std::size_t nl;
  while ((nl = buffer_.find('\n', scanned)) == std::string::npos) {
    scanned = buffer_.size();
    if (!fill()) break;
  }
  std::string line;
  if (nl == std::string::npos) {
    line.swap(buffer_);
  } else {
    line = buffer_.substr(0, nl + 1);
    buffer_.erase(0, nl + 1);
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

// Never blocks: at a terminal a prompt must show before anything is read.
bool StdinReader::atEOF() const { return buffer_.empty() && eof_; }

StdinReader& stdinReader() {
  static StdinReader reader(STDIN_FILENO);
  return reader;
}

}  // namespace vt::console
