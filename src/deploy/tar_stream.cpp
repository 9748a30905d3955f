// Tar headers are encoded here rather than by a library because the archive
// layout is fixed byte for byte: directories carry no trailing slash, the
// root is ".", and no owner ids or names are recorded.
#include "deploy/tar_stream.h"

#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <future>
#include <vector>

#include "deploy/fs_util.h"

namespace vt::deploy {
namespace {

constexpr std::size_t kBlock = 512;

bool isAscii(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80 || c == 0) return false;
  }
  return true;
}

// Fits an octal field of `width` bytes (digits plus a terminating NUL)?
bool fitsOctal(std::uint64_t v, std::size_t width) {
  const unsigned bits = static_cast<unsigned>(3 * (width - 1));
  return bits >= 64 || v < (std::uint64_t{1} << bits);
}

void putOctal(char* field, std::size_t width, std::uint64_t v) {
  std::string digits = fmt::format("{:0{}o}", v, width - 1);
  if (digits.size() > width - 1) digits = std::string(width - 1, '0');
  std::copy(digits.begin(), digits.end(), field);
  field[width - 1] = '\0';
}

void putString(char* field, std::size_t width, std::string_view s) {
  std::copy_n(s.data(), std::min(s.size(), width), field);
}

// "<len> key=value\n" where <len> counts the whole record, itself included.
std::string paxRecord(std::string_view key, std::string_view value) {
  const std::size_t base = key.size() + value.size() + 3;  // ' ', '=', '\n'
  std::size_t len = base + 1;
  while (std::to_string(len).size() + base != len) ++len;
  return fmt::format("{} {}={}\n", len, key, value);
}

// Splits a long ASCII name into the ustar prefix (<= 155) and name (<= 100).
bool splitUstarPath(std::string_view name, std::string_view& prefix, std::string_view& rest) {
  if (name.size() <= 100) return false;
  // The slash must leave at most 100 bytes after it and at most 155 before.
  const std::size_t first = name.size() - 101;
  const std::size_t last = std::min<std::size_t>(155, name.size() - 2);
  for (std::size_t i = std::max<std::size_t>(first, 1); i <= last; ++i) {
    if (name[i] != '/') continue;
    prefix = name.substr(0, i);
    rest = name.substr(i + 1);
    return true;
  }
  return false;
}

std::string headerBlock(const TarHeader& h, char type, std::string_view name, std::string_view prefix,
                        std::string_view link, std::uint64_t size, std::int64_t mtime) {
  std::array<char, kBlock> b{};
  putString(&b[0], 100, name);
  putOctal(&b[100], 8, h.mode & 07777);
  putOctal(&b[108], 8, 0);
  putOctal(&b[116], 8, 0);
  putOctal(&b[124], 12, fitsOctal(size, 12) ? size : 0);
  putOctal(&b[136], 12,
           mtime >= 0 && fitsOctal(static_cast<std::uint64_t>(mtime), 12) ? static_cast<std::uint64_t>(mtime) : 0);
  b[156] = type;
  putString(&b[157], 100, link);
  putString(&b[257], 6, std::string_view("ustar\0", 6));
  putString(&b[263], 2, "00");
  putOctal(&b[329], 8, 0);
  putOctal(&b[337], 8, 0);
  putString(&b[345], 155, prefix);
  std::fill(&b[148], &b[156], ' ');
  unsigned sum = 0;
  for (char c : b) sum += static_cast<unsigned char>(c);
  const std::string chk = fmt::format("{:06o}", sum);
  std::copy(chk.begin(), chk.end(), &b[148]);
  b[154] = '\0';
  b[155] = ' ';
  return std::string(b.data(), b.size());
}

}  // namespace

std::string encodeTarHeader(const TarHeader& h) {
  std::string pax;
  std::string_view name = h.name;
  std::string_view prefix;
  if (!isAscii(h.name) || (h.name.size() > 100 && !splitUstarPath(h.name, prefix, name))) {
    pax += paxRecord("path", h.name);
    prefix = {};
    name = std::string_view(h.name).substr(0, 100);
  }
  if (!isAscii(h.linkName) || h.linkName.size() > 100) pax += paxRecord("linkpath", h.linkName);
  if (!fitsOctal(h.size, 12)) pax += paxRecord("size", std::to_string(h.size));
  if (h.mtime < 0 || !fitsOctal(static_cast<std::uint64_t>(h.mtime), 12))
    pax += paxRecord("mtime", std::to_string(h.mtime));

  std::string out;
  if (!pax.empty()) {
    std::string base = h.name.substr(h.name.rfind('/') == std::string::npos ? 0 : h.name.rfind('/') + 1);
    std::string paxName = "PaxHeaders/" + base;
    if (paxName.size() > 100 || !isAscii(paxName)) paxName = "PaxHeaders/entry";
    TarHeader ph;
    ph.mode = 0644;
    out += headerBlock(ph, 'x', paxName, {}, {}, pax.size(), h.mtime >= 0 ? h.mtime : 0);
    out += pax;
    out.append(tarPadding(pax.size()), '\0');
  }
  const std::uint64_t size = h.type == TarType::Regular ? h.size : 0;
  out += headerBlock(h, static_cast<char>(h.type), name, prefix, std::string_view(h.linkName).substr(0, 100), size,
                     h.mtime);
  return out;
}

std::size_t tarPadding(std::uint64_t size) { return static_cast<std::size_t>((kBlock - size % kBlock) % kBlock); }

std::string_view tarTrailer() {
  static const std::string zeros(2 * kBlock, '\0');
  return zeros;
}

namespace {

constexpr std::size_t kGzipBlock = 1 << 20;
constexpr std::size_t kWindow = 32 * 1024;
constexpr std::size_t kMaxInFlight = 3;

struct Compressed {
  std::string bytes;  // raw deflate data
  uLong crc = 0;
  std::size_t inputSize = 0;
  bool ok = false;
};

Compressed compressBlock(const std::string& input, const std::string& dictionary, bool last) {
  Compressed out;
  out.inputSize = input.size();
  out.crc = crc32(0L, reinterpret_cast<const Bytef*>(input.data()), static_cast<uInt>(input.size()));
  z_stream zs{};
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return out;
  if (!dictionary.empty()) {
    deflateSetDictionary(&zs, reinterpret_cast<const Bytef*>(dictionary.data()), static_cast<uInt>(dictionary.size()));
  }
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  zs.avail_in = static_cast<uInt>(input.size());
  out.bytes.resize(deflateBound(&zs, static_cast<uLong>(input.size())) + 64);
  std::size_t used = 0;
  for (;;) {
    zs.next_out = reinterpret_cast<Bytef*>(out.bytes.data() + used);
    zs.avail_out = static_cast<uInt>(out.bytes.size() - used);
    const int rc = deflate(&zs, last ? Z_FINISH : Z_SYNC_FLUSH);
    used = out.bytes.size() - zs.avail_out;
    if (rc == Z_STREAM_ERROR) break;
    if (last ? rc == Z_STREAM_END : (zs.avail_in == 0 && zs.avail_out != 0)) {
      out.ok = true;
      break;
    }
    out.bytes.resize(out.bytes.size() * 2);
  }
  deflateEnd(&zs);
  out.bytes.resize(used);
  return out;
}

void putLE32(std::string& s, uLong v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
}

}  // namespace

struct GzipFileSink::Impl {
  std::string block;       // input not yet handed to a worker
  std::string dictionary;  // the last 32 KiB before `block`
  std::deque<std::future<Compressed>> inFlight;
  uLong crc = crc32(0L, Z_NULL, 0);
  std::uint64_t inputSize = 0;
  bool headerWritten = false;
};

GzipFileSink::GzipFileSink(int fd, std::string path)
    : impl_(std::make_unique<Impl>()), fd_(fd), path_(std::move(path)) {
  impl_->block.reserve(kGzipBlock);
}

GzipFileSink::~GzipFileSink() {
  for (auto& f : impl_->inFlight) f.wait();
}

Result<void> GzipFileSink::writeOut(std::string_view data) {
  sha_.update(data);
  if (fd_ < 0) {
    written_ += data.size();
    return {};
  }
  while (!data.empty()) {
    const ssize_t w = ::write(fd_, data.data(), data.size());
    if (w < 0) {
      if (errno == EINTR) continue;
      return fail(pathError("write", path_, errno));
    }
    data.remove_prefix(static_cast<std::size_t>(w));
    written_ += static_cast<std::uint64_t>(w);
  }
  return {};
}

Result<void> GzipFileSink::drainOne() {
  Compressed c = impl_->inFlight.front().get();
  impl_->inFlight.pop_front();
  if (!c.ok) return fail("gzip: compression failed");
  impl_->crc = crc32_combine(impl_->crc, c.crc, static_cast<z_off_t>(c.inputSize));
  impl_->inputSize += c.inputSize;
  if (!impl_->headerWritten) {
    // Magic, deflate, no flags, no time stamp, no extra flags, Unix.
    static constexpr char header[10] = {'\x1f', '\x8b', 8, 0, 0, 0, 0, 0, 0, 3};
    VT_TRY(writeOut(std::string_view(header, sizeof header)));
    impl_->headerWritten = true;
  }
  return writeOut(c.bytes);
}

Result<void> GzipFileSink::submit(bool last) {
  while (impl_->inFlight.size() >= kMaxInFlight) VT_TRY(drainOne());
  std::string input = std::move(impl_->block);
  std::string dictionary = impl_->dictionary;
  std::string next = input.size() >= kWindow ? input.substr(input.size() - kWindow) : impl_->dictionary + input;
  if (next.size() > kWindow) next.erase(0, next.size() - kWindow);
  impl_->dictionary = std::move(next);
  impl_->inFlight.push_back(
      std::async(std::launch::async, [input = std::move(input), dictionary = std::move(dictionary), last] {
        return compressBlock(input, dictionary, last);
      }));
  impl_->block.clear();
  impl_->block.reserve(kGzipBlock);
  return {};
}

Result<void> GzipFileSink::write(std::string_view data) {
  while (!data.empty()) {
    const std::size_t room = kGzipBlock - impl_->block.size();
    const std::size_t piece = std::min(room, data.size());
    impl_->block.append(data.data(), piece);
    data.remove_prefix(piece);
    if (impl_->block.size() == kGzipBlock) VT_TRY(submit(false));
  }
  return {};
}

Result<crypto::Digest> GzipFileSink::finish() {
  VT_TRY(submit(true));
  while (!impl_->inFlight.empty()) VT_TRY(drainOne());
  std::string trailer;
  putLE32(trailer, impl_->crc);
  putLE32(trailer, static_cast<uLong>(impl_->inputSize & 0xffffffffu));
  VT_TRY(writeOut(trailer));
  return sha_.finish();
}

}  // namespace vt::deploy
