// The records of one result set as the cache keeps them. A decoded record
// takes about twice the bytes of its row, and a result set can be tens of
// thousands of rows, so the cache keeps each row's text (a view into the
// message it came in, or the row re-encoded when only the tree decoder
// reads it) with its id and kind, and decodes the row again whenever it is
// read. Every row kept here decoded once without failing when the result
// set was applied; decoding is deterministic, so each read gives that same
// record again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/uuid.h"
#include "resources/model.h"

namespace vt::resources {

class StoredRows {
 public:
  StoredRows() = default;
  // Records given whole (a writer's or a test's), kept as they are.
  explicit StoredRows(std::vector<Resource> records);

  // The buffer that views given to addFrameRow lie in; held for as long as
  // the rows are.
  void keepFrame(std::shared_ptr<const std::string> frame);
  // A row read straight from its text, a view into the kept frame, with
  // what it decoded to.
  void addFrameRow(std::string_view row, const Resource& decoded);
  // A row in the form parseResource reads, with what it decoded to.
  void addEncodedRow(std::string_view row, const Resource& decoded);

  [[nodiscard]] std::size_t size() const { return rows_.size(); }
  void reserve(std::size_t rows) { rows_.reserve(rows); }

  // Each record in row order, decoded afresh (a record given whole is
  // visited in place).
  template <typename Visit>
  void forEach(Visit&& visit) const {
    for (const Row& row : rows_) visitRow(row, visit);
  }
  // Each record of one kind in row order; rows of other kinds are not
  // decoded.
  template <typename T, typename Visit>
  void forEachOf(Visit&& visit) const {
    for (const Row& row : rows_) {
      if (row.kind != kindOf<T>()) continue;
      visitRow(row, [&](const Resource& r) { visit(*r.as<T>()); });
    }
  }
  // The first record with this id.
  [[nodiscard]] std::optional<Resource> byID(const core::Uuid& id) const;
  // Every record, in row order.
  [[nodiscard]] std::vector<Resource> all() const;

 private:
  enum class Source : std::uint8_t { frame, encoded, record };
  // 28 bytes a row: a message is at most 16 MiB (net::kMessageLimit), and
  // the rows re-encoded from one are not much longer.
  struct Row {
    core::Uuid id;
    std::uint32_t offset = 0;  // into the frame, the encoded rows or the records
    std::uint32_t length = 0;
    Source source = Source::record;
    std::uint8_t kind = 0;  // the record's alternative in Resource::Variant
  };

  template <typename T>
  static constexpr std::uint8_t kindOf() {
    using V = Resource::Variant;
    if constexpr (std::is_same_v<T, std::variant_alternative_t<0, V>>) return 0;
    else if constexpr (std::is_same_v<T, std::variant_alternative_t<1, V>>) return 1;
    else if constexpr (std::is_same_v<T, std::variant_alternative_t<2, V>>) return 2;
    else {
      static_assert(std::is_same_v<T, std::variant_alternative_t<3, V>>, "not a resource record");
      return 3;
    }
  }

  template <typename Visit>
  void visitRow(const Row& row, Visit&& visit) const {
    if (row.source == Source::record) {
      visit(records_[row.offset]);
      return;
    }
    const Resource decoded = decode(row);
    visit(decoded);
  }
  [[nodiscard]] Resource decode(const Row& row) const;
  void add(Source source, std::size_t offset, std::size_t length, const Resource& decoded);

  std::shared_ptr<const std::string> frame_;
  std::string encoded_;
  std::vector<Resource> records_;
  std::vector<Row> rows_;
};

}  // namespace vt::resources
