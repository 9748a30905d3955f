// links: ZLIB::ZLIB
// The archive's parallel gzip writer: one ordinary gzip member that inflates
// back to the input at every block boundary, the same bytes whatever the
// number of workers, and a write failure that ends the packing with its error.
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

constexpr std::size_t kMiB = 1 << 20;

// Text with repeats far apart, so that blocks compressed without the right
// 32 KiB before them would not inflate to the input.
std::string sampleText(std::size_t size) {
  std::mt19937 rng(7);
  std::vector<std::string> words;
  for (int i = 0; i < 500; ++i) words.push_back("w" + std::to_string(rng() % 100000));
  std::string out;
  while (out.size() < size) out += words[rng() % words.size()] + (rng() % 8 ? " " : "\n");
  out.resize(size);
  return out;
}

// The content of a gzip file that must hold exactly one member; "!" and a
// reason when it does not.
std::string gunzipSingleMember(const std::string& gz) {
  z_stream zs{};
  if (inflateInit2(&zs, 15 + 16) != Z_OK) return "!init";
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  zs.avail_in = static_cast<uInt>(gz.size());
  std::string out;
  int rc = Z_OK;
  while (rc == Z_OK) {
    char buf[1 << 16];
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    out.append(buf, sizeof buf - zs.avail_out);
  }
  const uInt left = zs.avail_in;
  inflateEnd(&zs);
  if (rc != Z_STREAM_END) return "!inflate " + std::to_string(rc);
  if (left != 0) return "!" + std::to_string(left) + " bytes after the member";
  return out;
}

struct Packed {
  std::string gz;
  std::string digest;
  std::uint64_t counted = 0;
};

// `input` written in pieces of `piece` bytes through a sink with `workers`.
Packed pack(const fs::path& file, const std::string& input, std::size_t piece, unsigned workers) {
  const int fd = vt::native::openPath(vt::native::textOfPath(file), O_WRONLY | O_CREAT | O_TRUNC, 0600);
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

TEST(GzipFileSink, EveryBlockBoundaryInflatesBackAndWorkersDoNotChangeTheBytes) {
  vt::testing::TempDir dir;
  const fs::path file = dir.path() / "out.gz";
  const std::string text = sampleText(3 * kMiB + 4096);
  struct Case {
    std::size_t size;
    std::size_t piece;  // bytes per write
  };
  const Case cases[] = {
      {0, 1},
      {1, 1},
      {kMiB - 1, 4093},
      {kMiB, kMiB},          // ends on a boundary: the last block is empty
      {kMiB + 1, 65536},     // a one-byte last block after a full one
      {kMiB + 1000, 7},      // a last block shorter than the window
      {2 * kMiB, 3 * kMiB},  // one write across two blocks
      {3 * kMiB + 4096, 333333},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size) + ", pieces of " + std::to_string(c.piece));
    const std::string input = text.substr(0, c.size);
    const Packed one = pack(file, input, c.piece, 1);
    EXPECT_EQ(gunzipSingleMember(one.gz), input);
    EXPECT_EQ(one.digest, vt::crypto::hexEncode(vt::crypto::sha256(one.gz)));
    EXPECT_EQ(one.counted, one.gz.size());
    for (unsigned workers : {2u, 3u, 8u}) {
      const Packed more = pack(file, input, c.piece, workers);
      EXPECT_EQ(more.gz, one.gz) << workers << " workers";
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

TEST(GzipFileSink, AWriteFailureEndsThePackingWithItsError) {
  vt::testing::TempDir dir;
  const fs::path file = dir.path() / "readonly.gz";
  std::ofstream(file) << "";
  // Writing to a descriptor opened for reading fails on the first block.
  const int fd = vt::native::openPath(vt::native::textOfPath(file), O_RDONLY);
  ASSERT_GE(fd, 0);
  const std::string input = sampleText(6 * kMiB);
  std::string error;
  {
    GzipFileSink sink(fd, file.string(), 2);
    for (std::size_t at = 0; at < input.size() && error.empty(); at += kMiB / 2) {
      if (auto w = sink.write(std::string_view(input).substr(at, kMiB / 2)); !w) error = w.error().text();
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
