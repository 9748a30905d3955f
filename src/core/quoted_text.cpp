#include "core/quoted_text.h"

namespace vt::core {
namespace {

bool continuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The largest cut at or below `limit` that does not fall inside a UTF-8
// sequence: back over continuation bytes to the lead byte they belong to,
// unless the whole sequence fits before the limit. Invalid text is cut
// where it stands once no lead byte is near.
std::size_t utf8Boundary(std::string_view text, std::size_t limit) {
  std::size_t cut = limit;
  for (std::size_t back = 0; back < 4 && cut > 0 && continuationByte(text[cut]); ++back) --cut;
  return continuationByte(text[cut]) ? limit : cut;
}

}  // namespace

std::string quotedText(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  std::string out(text.substr(0, utf8Boundary(text, limit)));
  out += kQuoteCutMark;
  return out;
}

}  // namespace vt::core
