// The one buffered reader of standard input behind every prompt. Text read
// ahead of a line stays in the buffer for the next prompt, so answers piped
// in together each reach their own question.
#pragma once

#include <string>

namespace vt::console {

class StdinReader {
 public:
  explicit StdinReader(int fd) : fd_(fd) {}

  // The next line without its trailing "\r"/"\n" characters; whatever was
  // read (possibly nothing) at end of input or on a read error.
  [[nodiscard]] std::string readLine();
  // True once a read has met the end of input and nothing is left buffered.
  [[nodiscard]] bool atEOF() const;
  [[nodiscard]] bool hasBuffered() const { return !buffer_.empty(); }

 private:
  bool fill();  // false at end of input or on an error
  int fd_;
  std::string buffer_;
  bool eof_ = false;
};

// The process-wide reader of standard input (file descriptor 0).
[[nodiscard]] StdinReader& stdinReader();

}  // namespace vt::console
