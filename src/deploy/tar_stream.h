// The archive's byte pipeline: tar entries (ustar headers, pax extended
// headers for what does not fit) -> gzip at the default level -> the file,
// with SHA-256 taken over exactly the compressed bytes written.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"
#include "crypto/crypto.h"

namespace vt::deploy {

// Compresses what it is given into one gzip member at the default level
// and writes it to an open file descriptor, hashing the bytes written.
// Deflate is the slow part of packing, so the input is cut into blocks that
// are compressed on worker threads, each primed with the 32 KiB before it
// and ended with a sync flush, then written in order: the bytes do not
// depend on thread timing, and the result is a single ordinary gzip stream.
// With the descriptor -1 the bytes are only counted and hashed.
class GzipFileSink {
 public:
  explicit GzipFileSink(int fd, std::string path);
  ~GzipFileSink();
  GzipFileSink(const GzipFileSink&) = delete;
  GzipFileSink& operator=(const GzipFileSink&) = delete;

  [[nodiscard]] Result<void> write(std::string_view data);
  // Ends the gzip stream and returns the digest of everything written.
  [[nodiscard]] Result<crypto::Digest> finish();
  // Compressed bytes written to the file so far.
  [[nodiscard]] std::uint64_t bytesWritten() const { return written_; }

 private:
  struct Impl;
  [[nodiscard]] Result<void> submit(bool last);
  [[nodiscard]] Result<void> drainOne();
  [[nodiscard]] Result<void> writeOut(std::string_view data);

  std::unique_ptr<Impl> impl_;
  int fd_;
  std::string path_;
  crypto::Sha256 sha_;
  std::uint64_t written_ = 0;
};

enum class TarType : char { Regular = '0', Symlink = '2', Directory = '5' };

struct TarHeader {
  std::string name;  // relative, "/"-separated, no trailing slash
  TarType type = TarType::Regular;
  unsigned mode = 0;       // permission bits
  std::int64_t mtime = 0;  // whole seconds
  std::uint64_t size = 0;  // regular files only
  std::string linkName;    // symbolic links only
};

// The header blocks of one entry (a pax extended header first when a name,
// link target, size or time does not fit the ustar fields).
[[nodiscard]] std::string encodeTarHeader(const TarHeader& h);

// Zero bytes that pad `size` bytes of content to a whole 512-byte block.
[[nodiscard]] std::size_t tarPadding(std::uint64_t size);

// The two zero blocks that end an archive.
[[nodiscard]] std::string_view tarTrailer();

}  // namespace vt::deploy
