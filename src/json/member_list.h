// The members of an object the parser is reading (used by json/parse.cpp).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/value.h"

namespace vt::json::detail {

// The members of an object being read. With `lastWins` a repeated key keeps
// the place of its first occurrence and takes the value of its last.
// Repeats are found when the object closes: by comparing keys in a small
// object, and in a wide one by sorting the keys' hashes with a radix sort,
// which touches memory in order however wide the object is (probing a hash
// table of a hundred thousand keys would miss the cache on every key).
class MemberList {
 public:
  void add(std::string_view key, Value value) { members_.emplace_back(std::string(key), std::move(value)); }

  // The members as an object; the list is left empty for the next one.
  Value take(bool lastWins) {
    if (lastWins) {
      if (members_.size() <= kScanLimit) {
        markRepeatsByScan();
      } else {
        markRepeatsByHash();
      }
    }
    Value obj = Value::object();
    auto& out = static_cast<Value::object_t::Container&>(obj.get_ref<Value::object_t&>());
    out.reserve(members_.size());
    for (std::size_t i = 0; i < members_.size(); ++i) {
      if (!repeated_.empty() && repeated_[i]) continue;
      out.emplace_back(std::move(members_[i].first), std::move(members_[i].second));
    }
    members_.clear();
    repeated_.clear();
    return obj;
  }

 private:
  static constexpr std::size_t kScanLimit = 16;

  // Give the first occurrence of a key the value of `later`, which is dropped.
  void fold(std::size_t first, std::size_t later) {
    if (repeated_.empty()) repeated_.assign(members_.size(), false);
    members_[first].second = std::move(members_[later].second);
    repeated_[later] = true;
  }

  void markRepeatsByScan() {
    for (std::size_t i = 1; i < members_.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if ((repeated_.empty() || !repeated_[j]) && members_[j].first == members_[i].first) {
          fold(j, i);
          break;
        }
      }
    }
  }

  void markRepeatsByHash() {
    // Each entry: the key's 32-bit hash above the member's index.
    const std::size_t n = members_.size();
    entries_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint64_t full = std::hash<std::string_view>{}(members_[i].first);
      entries_[i] = ((full ^ (full >> 32)) << 32) | i;
    }
    radixSortByHash();
    // Entries of one hash are adjacent, in index order (the sort is stable).
    // Within such a run, usually of one entry, equal keys are grouped by a
    // stable sort, which stays in order even if many keys share the hash.
    for (std::size_t begin = 0; begin < n;) {
      std::size_t end = begin + 1;
      while (end < n && (entries_[end] >> 32) == (entries_[begin] >> 32)) ++end;
      if (end - begin > 1) foldRun(begin, end);
      begin = end;
    }
  }

  static std::size_t indexOf(std::uint64_t entry) { return static_cast<std::size_t>(entry & 0xFFFFFFFFu); }

  void foldRun(std::size_t begin, std::size_t end) {
    auto first = entries_.begin() + static_cast<std::ptrdiff_t>(begin);
    auto last = entries_.begin() + static_cast<std::ptrdiff_t>(end);
    std::stable_sort(first, last, [this](std::uint64_t a, std::uint64_t b) {
      return members_[indexOf(a)].first < members_[indexOf(b)].first;
    });
    for (auto group = first; group != last;) {
      auto next = group + 1;
      while (next != last && members_[indexOf(*next)].first == members_[indexOf(*group)].first) {
        fold(indexOf(*group), indexOf(*next));
        ++next;
      }
      group = next;
    }
  }

  // Least significant digit first, a byte at a time, over the hash half.
  void radixSortByHash() {
    const std::size_t n = entries_.size();
    scratch_.resize(n);
    for (int shift = 32; shift < 64; shift += 8) {
      std::array<std::size_t, 257> start{};
      for (std::uint64_t e : entries_) ++start[((e >> shift) & 0xFF) + 1];
      for (std::size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
      for (std::uint64_t e : entries_) scratch_[start[(e >> shift) & 0xFF]++] = e;
      entries_.swap(scratch_);
    }
  }

  std::vector<std::pair<std::string, Value>> members_;
  std::vector<bool> repeated_;  // empty while no key repeats
  std::vector<std::uint64_t> entries_;
  std::vector<std::uint64_t> scratch_;
};

}  // namespace vt::json::detail
