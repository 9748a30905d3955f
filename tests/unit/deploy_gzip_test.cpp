// links: ZLIB::ZLIB
// The archive's parallel gzip writer: a gzip member per block, each
// inflating on its own to its block and all of them together to the input,
// the same bytes whatever the number of workers, a write failure that ends
// the packing with its error, and a sink given up half-way that stops its
// threads and leaves only whole members behind.
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/native_files.h"
#include "crypto/crypto.h"
#include "deploy/tar_stream.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using vt::deploy::GzipFileSink;

namespace {

using vt::testing::fileBytes;

constexpr std::size_t kBlock = vt::deploy::kGzipBlockSize;

// Text with repeats far apart: deflate finds matches across a whole block.
std::string sampleText(std::size_t size) {
  std::mt19937 rng(7);
  std::vector<std::string> words;
  for (int i = 0; i < 500; ++i) words.push_back("w" + std::to_string(rng() % 100000));
  std::string out;
  while (out.size() < size) out += words[rng() % words.size()] + (rng() % 8 ? " " : "\n");
  out.resize(size);
  return out;
}

// The content of each gzip member of a file, in order; one "!" entry with
// a reason where the file stops being whole members.
std::vector<std::string> gunzipMembers(const std::string& gz) {
  z_stream zs{};
  if (inflateInit2(&zs, 15 + 16) != Z_OK) return {"!init"};
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  zs.avail_in = static_cast<uInt>(gz.size());
  std::vector<std::string> members(1);
  for (;;) {
    char buf[1 << 16];
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    const int rc = inflate(&zs, Z_NO_FLUSH);
    members.back().append(buf, sizeof buf - zs.avail_out);
    if (rc == Z_STREAM_END) {
      if (zs.avail_in == 0) break;
      members.emplace_back();
      inflateReset(&zs);
    } else if (rc != Z_OK) {
      members.push_back("!inflate " + std::to_string(rc));
      break;
    }
  }
  inflateEnd(&zs);
  return members;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += p;
  return out;
}

struct Packed {
  std::string gz;
  std::string digest;
  std::uint64_t counted = 0;
};

// `input` written in pieces of `piece` bytes through a sink with `workers`.
Packed pack(const fs::path& file, const std::string& input, std::size_t piece, unsigned workers) {
  const int fd = vt::core::native::openPath(vt::core::native::textOfPath(file), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  EXPECT_GE(fd, 0);
  Packed p;
  {
    GzipFileSink sink(fd, file.string(), workers);
    for (std::size_t at = 0; at < input.size(); at += piece) {
      auto w = sink.write(std::string_view(input).substr(at, piece));
      EXPECT_TRUE(w) << w.error().text();
    }
    auto d = sink.finish();
    EXPECT_TRUE(d) << d.error().text();
    if (d) p.digest = vt::crypto::hexEncode(*d);
    p.counted = sink.bytesWritten();
  }
  ::close(fd);
  p.gz = fileBytes(file);
  return p;
}

TEST(GzipFileSink, AMemberPerBlockAndWorkersDoNotChangeTheBytes) {
  vt::testing::TempDir dir;
  const fs::path file = dir.path() / "out.gz";
  const std::string text = sampleText(3 * kBlock + 4096);
  struct Case {
    std::size_t size;
    std::size_t piece;  // bytes per write
    std::size_t members;
  };
  const Case cases[] = {
      {0, 1, 1},  // the empty stream is one empty member
      {1, 1, 1},
      {kBlock - 1, 4093, 1},
      {kBlock, kBlock, 1},          // ends on a boundary: no empty member after it
      {kBlock + 1, 65536, 2},     // a one-byte last block after a full one
      {kBlock + 1000, 7, 2},
      {2 * kBlock, 3 * kBlock, 2},  // one write across two blocks
      {3 * kBlock + 4096, 333333, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size) + ", pieces of " + std::to_string(c.piece));
    const std::string input = text.substr(0, c.size);
    const Packed one = pack(file, input, c.piece, 1);
    const std::vector<std::string> members = gunzipMembers(one.gz);
    ASSERT_EQ(members.size(), c.members);
    // Each member stands alone: it inflates to exactly its block.
    for (std::size_t i = 0; i < members.size(); ++i) {
      SCOPED_TRACE("member " + std::to_string(i));
      EXPECT_TRUE(members[i] == input.substr(i * kBlock, kBlock)) << members[i].substr(0, 80);
    }
    EXPECT_TRUE(joined(members) == input);
    EXPECT_EQ(one.digest, vt::crypto::hexEncode(vt::crypto::sha256(one.gz)));
    EXPECT_EQ(one.counted, one.gz.size());
    for (unsigned workers : {2u, 3u, 8u}) {
      const Packed more = pack(file, input, c.piece, workers);
      EXPECT_TRUE(more.gz == one.gz) << workers << " workers";
      EXPECT_EQ(more.digest, one.digest) << workers << " workers";
    }
    // Counting only (no file) gives the digest and size of the file.
    GzipFileSink counter(-1, "(counted)", 2);
    ASSERT_TRUE(counter.write(input));
    auto d = counter.finish();
    ASSERT_TRUE(d);
    EXPECT_EQ(vt::crypto::hexEncode(*d), one.digest);
    EXPECT_EQ(counter.bytesWritten(), one.gz.size());
  }
}

// Packing that stops (a refused file, an interrupt's cleanup) drops the sink
// with blocks still in flight: its threads stop, and what reached the file
// is whole members of the first blocks.
TEST(GzipFileSink, GivenUpHalfWayLeavesOnlyWholeMembers) {
  vt::testing::TempDir dir;
  const fs::path file = dir.path() / "abandoned.gz";
  const std::string input = sampleText(9 * kBlock + 5);
  for (unsigned workers : {1u, 4u}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    const int fd = vt::core::native::openPath(vt::core::native::textOfPath(file), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    {
      GzipFileSink sink(fd, file.string(), workers);
      ASSERT_TRUE(sink.write(input));
    }
    ::close(fd);
    const std::string gz = fileBytes(file);
    // Fewer slots than blocks: the writes waited for blocks to be written.
    ASSERT_FALSE(gz.empty());
    const std::vector<std::string> members = gunzipMembers(gz);
    for (const std::string& m : members) EXPECT_NE(m.substr(0, 1), "!");
    const std::string got = joined(members);
    EXPECT_EQ(got.size() % kBlock, 0u);
    EXPECT_TRUE(input.compare(0, got.size(), got) == 0);
  }
}

TEST(GzipFileSink, AWriteFailureEndsThePackingWithItsError) {
  vt::testing::TempDir dir;
  const fs::path file = dir.path() / "readonly.gz";
  std::ofstream(file) << "";
  // Writing to a descriptor opened for reading fails on the first block.
  const int fd = vt::core::native::openPath(vt::core::native::textOfPath(file), O_RDONLY);
  ASSERT_GE(fd, 0);
  const std::string input = sampleText(6 * kBlock);
  std::string error;
  {
    GzipFileSink sink(fd, file.string(), 2);
    for (std::size_t at = 0; at < input.size() && error.empty(); at += kBlock / 2) {
      if (auto w = sink.write(std::string_view(input).substr(at, kBlock / 2)); !w) error = w.error().text();
    }
    if (error.empty()) {
      auto d = sink.finish();
      ASSERT_FALSE(d);
      error = d.error().text();
    }
  }
  ::close(fd);
  EXPECT_EQ(error, "write " + file.string() + ": bad file descriptor");
}

}  // namespace
