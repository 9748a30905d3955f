// Tar headers are encoded here rather than by a library because the archive
// layout is fixed byte for byte: directories carry no trailing slash, the
// root is ".", and no owner ids or names are recorded.
#include "deploy/tar_stream.h"

#include <libdeflate.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/files.h"
#include "core/process.h"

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

constexpr std::size_t kGzipBlock = kGzipBlockSize;
// More would add memory (two block buffers per slot) for little speed.
constexpr unsigned kMaxWorkers = 8;
// The default level, as gzip's own.
constexpr int kLevel = 6;

}  // namespace

// One block on its way through the pipeline. Slots are reused in turn, so
// packing allocates nothing per block: the producer fills a slot, a worker
// compresses it, the writer hashes and writes it and frees it again.
struct GzipFileSink::Slot {
  std::unique_ptr<char[]> input = std::make_unique_for_overwrite<char[]>(kGzipBlock);
  std::size_t size = 0;
  // A complete gzip member. Zeroed when made: touched whole from the start,
  // the memory is the same for every archive, not the most the
  // incompressible blocks so far have needed.
  std::unique_ptr<char[]> output;
  std::size_t outCapacity = 0;
  std::size_t outSize = 0;
  bool compressed = false;  // guarded by the mutex

  void compress(libdeflate_compressor* c);
};

void GzipFileSink::Slot::compress(libdeflate_compressor* c) {
  outSize = 0;
  if (c == nullptr) return;
  const std::size_t bound = libdeflate_gzip_compress_bound(c, size);
  if (outCapacity < bound) {
    output = std::make_unique<char[]>(bound);
    outCapacity = bound;
  }
  // 0 only when the output does not fit, which the bound rules out.
  outSize = libdeflate_gzip_compress(c, input.get(), size, output.get(), outCapacity);
}

struct GzipFileSink::Pipeline {
  std::vector<std::unique_ptr<Slot>> slots;  // block n goes to slots[n % size]
  std::vector<std::thread> threads;
  std::mutex mutex;
  std::condition_variable queued;    // workers: a block to compress, or the end
  std::condition_variable done;      // writer: the next block is compressed, or the end
  std::condition_variable freed;     // producer: a slot is free again
  std::uint64_t submitted = 0;       // blocks handed over
  std::uint64_t taken = 0;           // blocks a worker has started on
  std::uint64_t retired = 0;         // blocks written (or dropped after an error) and freed
  bool closing = false;              // no more blocks will come
  bool aborting = false;             // stop now, the result is not wanted
  std::optional<core::Error> error;  // the writer's first failure

  [[nodiscard]] Slot& slot(std::uint64_t n) { return *slots[n % slots.size()]; }
};

GzipFileSink::GzipFileSink(int fd, std::string path, unsigned workers)
    : fd_(fd),
      path_(std::move(path)),
      workers_(std::clamp(workers == 0 ? core::usableProcessors() : workers, 1u, kMaxWorkers)),
      pipeline_(std::make_unique<Pipeline>()) {
  // A worker per slot, one being filled and one being written: nobody waits
  // for a slot while the blocks are about the same work.
  pipeline_->slots.resize(workers_ + 2);
  pipeline_->slots[0] = std::make_unique<Slot>();
  filling_ = pipeline_->slots[0].get();
}

GzipFileSink::~GzipFileSink() {
  {
    std::lock_guard lock(pipeline_->mutex);
    pipeline_->aborting = true;
  }
  stopThreads();
}

void GzipFileSink::stopThreads() {
  pipeline_->queued.notify_all();
  pipeline_->done.notify_all();
  for (auto& t : pipeline_->threads) t.join();
  pipeline_->threads.clear();
}

void GzipFileSink::startThreads() {
  Pipeline& p = *pipeline_;
  for (unsigned i = 0; i < workers_; ++i) p.threads.emplace_back([this] { compressLoop(); });
  p.threads.emplace_back([this] { writeLoop(); });
}

// One compressor per worker, kept for all its blocks.
void GzipFileSink::compressLoop() {
  Pipeline& p = *pipeline_;
  const std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(
      libdeflate_alloc_compressor(kLevel), libdeflate_free_compressor);
  std::unique_lock lock(p.mutex);
  for (;;) {
    p.queued.wait(lock, [&] { return p.aborting || p.closing || p.taken < p.submitted; });
    if (p.aborting || p.taken == p.submitted) break;
    Slot& s = p.slot(p.taken++);
    lock.unlock();
    s.compress(compressor.get());
    lock.lock();
    s.compressed = true;
    p.done.notify_one();
  }
}

void GzipFileSink::writeLoop() {
  Pipeline& p = *pipeline_;
  std::unique_lock lock(p.mutex);
  for (;;) {
    p.done.wait(lock, [&] {
      return p.aborting || (p.closing && p.retired == p.submitted) ||
             (p.retired < p.submitted && p.slot(p.retired).compressed);
    });
    if (p.aborting || p.retired == p.submitted) break;
    Slot& s = p.slot(p.retired);
    const bool failed = p.error.has_value();
    const bool first = p.retired == 0;
    lock.unlock();
    // After a failure the blocks are only freed, so the producer never waits for ever.
    core::Result<void> r = failed ? core::Result<void>{} : writeBlock(s, first);
    lock.lock();
    if (!r && !p.error) p.error = r.error();
    s.compressed = false;
    ++p.retired;
    p.freed.notify_one();
  }
}

core::Result<void> GzipFileSink::writeBlock(const Slot& s, bool first) {
  if (s.outSize == 0) return core::fail("gzip: compression failed");
  // An empty last block adds nothing to members before it; alone it is the
  // empty stream's one member.
  if (s.size == 0 && !first) return {};
  return writeOut(std::string_view(s.output.get(), s.outSize));
}

core::Result<void> GzipFileSink::writeOut(std::string_view data) {
  sha_.update(data);
  if (fd_ < 0) {
    written_ += data.size();
    return {};
  }
  if (const int err = core::writeAll(fd_, data); err != 0) return core::fail(core::pathError("write", path_, err));
  written_ += data.size();
  return {};
}

core::Result<void> GzipFileSink::submit(bool last) {
  Pipeline& p = *pipeline_;
  if (p.threads.empty()) startThreads();
  std::unique_lock lock(p.mutex);
  if (p.error) return core::fail(*p.error);
  ++p.submitted;
  p.queued.notify_one();
  if (last) return {};
  // The next slot, once the writer is done with the block it held.
  p.freed.wait(lock, [&] { return p.error || p.submitted - p.retired < p.slots.size(); });
  if (p.error) return core::fail(*p.error);
  std::unique_ptr<Slot>& next = p.slots[p.submitted % p.slots.size()];
  lock.unlock();
  if (!next) next = std::make_unique<Slot>();
  next->size = 0;
  filling_ = next.get();
  return {};
}

core::Result<void> GzipFileSink::write(std::string_view data) {
  while (!data.empty()) {
    const std::span<char> free = room();
    const std::size_t piece = std::min(free.size(), data.size());
    std::copy_n(data.data(), piece, free.data());
    data.remove_prefix(piece);
    VT_TRY(commit(piece));
  }
  return {};
}

std::span<char> GzipFileSink::room() {
  Slot& s = *filling_;
  return {s.input.get() + s.size, kGzipBlock - s.size};
}

core::Result<void> GzipFileSink::commit(std::size_t count) {
  filling_->size += count;
  if (filling_->size == kGzipBlock) return submit(false);
  return {};
}

core::Result<crypto::Digest> GzipFileSink::finish() {
  VT_TRY(submit(true));
  {
    std::lock_guard lock(pipeline_->mutex);
    pipeline_->closing = true;
  }
  stopThreads();
  if (pipeline_->error) return core::fail(*pipeline_->error);
  return sha_.finish();
}

}  // namespace vt::deploy
