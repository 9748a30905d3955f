// Reading a document's usual form straight from its text, without building
// a tree of it (the large answers: resource lists, log frames).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vt::json {

// A cursor for decoders that take a document's usual form from its text
// without building a tree of it. It reads part of JSON only: when a call
// returns false the text is invalid or merely unusual, and the caller hands
// it to parse() or parseRecord() instead. Whatever it accepts, those accept
// and read the same way: strings decode to the same bytes (invalid UTF-8 as
// U+FFFD), integers to the same values ("-0" is 0).
class Cursor {
 public:
  explicit Cursor(std::string_view text) : s_(text) {}

  [[nodiscard]] std::size_t pos() const { return pos_; }
  // The next byte after white space, or 0 at the end.
  [[nodiscard]] char peek() {
    skipSpace();
    return pos_ < s_.size() ? s_[pos_] : '\0';
  }
  // Nothing but white space is left.
  [[nodiscard]] bool atEnd() { return peek() == '\0' && pos_ == s_.size(); }

  // A string without surrogate escapes, decoded into `out` (replaced).
  [[nodiscard]] bool string(std::string& out);
  // An integer of at most 18 digits, without fraction or exponent.
  [[nodiscard]] bool integer(long long& out);
  [[nodiscard]] bool boolean(bool& out);
  [[nodiscard]] bool null();
  // Steps over one value, checked exactly as parse() checks it (any
  // escape, any number it takes), nested at most kMaxSkipDepth deep.
  [[nodiscard]] bool skip();
  static constexpr int kMaxSkipDepth = 200;

  // An object, `member(key)` reading each member's value. The key is a
  // buffer the next key overwrites: compare it before reading the value.
  template <typename Member>
  [[nodiscard]] bool object(Member&& member) {
    if (!eat('{')) return false;
    if (eat('}')) return true;
    do {
      if (peek() != '"' || !string(key_) || !eat(':') || !member(std::string_view(key_))) return false;
    } while (eat(','));
    return eat('}');
  }
  // An array, `element()` reading each element.
  template <typename Element>
  [[nodiscard]] bool array(Element&& element) {
    if (!eat('[')) return false;
    if (eat(']')) return true;
    do {
      if (!element()) return false;
    } while (eat(','));
    return eat(']');
  }

 private:
  bool eat(char c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }
  void skipSpace() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) ++pos_;
  }
  bool skipValue(int depth);
  bool skipString();
  bool skipNumber();
  bool word(std::string_view w);

  std::string_view s_;
  std::size_t pos_ = 0;
  std::string key_;
};

}  // namespace vt::json
