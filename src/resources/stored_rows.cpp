/*
 * Keeps a result set's rows as small Row entries that point into one of three stores: the shared
 * frame, the encoded_ string, or records_. Each read rebuilds a Resource from that text.
 * addFrameRow measures its offset from frame_'s data, so keepFrame must come first. addEncodedRow
 * appends to encoded_. byID and all reach records either in place or through decode.
 */
#include "resources/stored_rows.h"

#include <cstdint>
#include <cstdlib>

#include "resources/snapshot.h"

namespace vt::resources {

StoredRows::StoredRows(std::vector<Resource> records) : records_(std::move(records)) {
  rows_.reserve(records_.size());
  for (std::size_t i = 0; i < records_.size(); ++i) {
    // For whole records, the offset is the index into records_ and the length is unused.
    add(Source::record, i, 0, records_[i]);
  }
}

void StoredRows::keepFrame(std::shared_ptr<const std::string> frame) { frame_ = std::move(frame); }

void StoredRows::add(Source source, std::size_t offset, std::size_t length, const Resource& decoded) {
  // offset is bounded first, so UINT32_MAX - offset cannot wrap.
  if (offset > UINT32_MAX || length > UINT32_MAX - offset) std::abort();  // past any message's limit
  rows_.push_back(Row{decoded.GetID(), static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(length), source,
                      static_cast<std::uint8_t>(decoded.variant().index())});
}

void StoredRows::addFrameRow(std::string_view row, const Resource& decoded) {
  // The view must lie inside the kept frame; the pointer difference is its offset.
  add(Source::frame, static_cast<std::size_t>(row.data() - frame_->data()), row.size(), decoded);
}

void StoredRows::addEncodedRow(std::string_view row, const Resource& decoded) {
  // The offset is taken before the append: with 100 bytes already stored, a 40-byte row gets
  // offset 100 and length 40.
  add(Source::encoded, encoded_.size(), row.size(), decoded);
  encoded_.append(row);
}

Resource StoredRows::decode(const Row& row) const {
  if (row.source == Source::frame) {
    // Each row is decoded by the reader that accepted it when it was stored.
    if (auto r = readRow(std::string_view(*frame_).substr(row.offset, row.length))) return std::move(*r);
  } else if (auto parsed = parseResource(std::string_view(encoded_).substr(row.offset, row.length));
             parsed.resource) {
    return std::move(*parsed.resource);
  }
  // The row decoded when it was stored, and decoding is deterministic.
  std::abort();
}

std::optional<Resource> StoredRows::byID(const core::Uuid& id) const {
  for (const Row& row : rows_) {
    // A linear scan in row order; with duplicate IDs the first row wins.
    if (row.id != id) continue;
    if (row.source == Source::record) return records_[row.offset];
    return decode(row);
  }
  return std::nullopt;
}

std::vector<Resource> StoredRows::all() const {
  std::vector<Resource> out;
  out.reserve(rows_.size());
  forEach([&](const Resource& r) { out.push_back(r); });
  return out;
}

}  // namespace vt::resources
