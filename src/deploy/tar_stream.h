// The archive's byte pipeline: tar entries (ustar headers, pax extended
// headers for what does not fit) -> gzip at the default level -> the file,
// with SHA-256 taken over exactly the compressed bytes written.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"
#include "crypto/crypto.h"

namespace vt::deploy {

// Independent blocks lose the matches across their edges: 512 KiB loses
// little (libdeflate's level 6 over the bench tree stays below gzip -6's
// size), and a block in and out for each of at most 10 slots stays far below
// the memory packing may take.
inline constexpr std::size_t kGzipBlockSize = 512 * 1024;

// Compresses what it is given into gzip at the default level and writes it
// to an open file descriptor, hashing the bytes written. Deflate is the slow
// part of packing, so the input is cut into blocks of kGzipBlockSize that a
// fixed set of worker threads compress with libdeflate, each block into a
// gzip member of its own; a writer thread hashes and writes the members in
// order, one after the other. A file of several members is one gzip stream to gzip, GNU tar,
// libarchive, Python's tarfile (opened as a file; its stream mode reads
// the first member only) and Go's reader alike. The bytes depend
// neither on thread timing nor on the number of workers. The caller's thread
// only copies the input into the block buffers, which are allocated once and
// reused: memory stays the same whatever the size of the input. With the
// descriptor -1 the bytes are only counted and hashed.
class GzipFileSink {
 public:
  // `workers` compressing threads; 0 means one per available core.
  explicit GzipFileSink(int fd, std::string path, unsigned workers = 0);
  ~GzipFileSink();
  GzipFileSink(const GzipFileSink&) = delete;
  GzipFileSink& operator=(const GzipFileSink&) = delete;

  // A failure to write an earlier block may show only here or in finish.
  [[nodiscard]] core::Result<void> write(std::string_view data);
  // The free part of the current block, never empty: a file's content is
  // read straight into it, then handed over with commit (count <= its size).
  [[nodiscard]] std::span<char> room();
  [[nodiscard]] core::Result<void> commit(std::size_t count);
  // Ends the gzip stream and returns the digest of everything written.
  [[nodiscard]] core::Result<crypto::Digest> finish();
  // Compressed bytes written to the file so far.
  [[nodiscard]] std::uint64_t bytesWritten() const { return written_.load(std::memory_order_relaxed); }

 private:
  struct Slot;
  struct Pipeline;
  [[nodiscard]] core::Result<void> submit(bool last);
  void startThreads();
  void stopThreads();
  void compressLoop();
  void writeLoop();
  // On the writer thread (and at the end, once it is gone).
  [[nodiscard]] core::Result<void> writeBlock(const Slot& s, bool first);
  [[nodiscard]] core::Result<void> writeOut(std::string_view data);

  int fd_;
  std::string path_;
  unsigned workers_;
  std::unique_ptr<Pipeline> pipeline_;
  Slot* filling_ = nullptr;  // the block the caller's data goes into
  // The writer's: the stream so far.
  crypto::Sha256 sha_;
  std::atomic<std::uint64_t> written_ = 0;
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
