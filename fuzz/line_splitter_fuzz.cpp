// links: core
// The log stream's line splitter on arbitrary chunkings. The first byte sets
// the longest pending line, each following byte pair the length of the
// next chunk; the rest is the stream. Lines are printed as `vt logs` prints
// them away from a terminal (empty lines dropped), and what comes out must
// be the stream's own bytes.
#include <algorithm>
#include <string>
#include <vector>

#include "core/line_splitter.h"
#include "fuzz_support.h"

namespace {

// The stream's complete lines as printed whole, and its unfinished tail.
std::string expectedOutput(std::string_view stream) {
  std::string out;
  for (;;) {
    const auto lf = stream.find('\n');
    if (lf == std::string_view::npos) break;
    if (lf > 0) out.append(stream.substr(0, lf)).push_back('\n');
    stream.remove_prefix(lf + 1);
  }
  return out.append(stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t maxPending = 1 + data[0] % 64;
  std::string_view rest = vt::fuzz::asText(data + 1, size - 1);
  const auto parts = vt::fuzz::splitParts(rest, 2);
  const std::string_view lengths = parts[0];
  const std::string_view stream = parts[1];

  vt::core::LineSplitter lines(maxPending);
  std::string out;
  auto printLine = [&](std::string_view text, bool complete) {
    out.append(text);
    if (complete && (!text.empty() || lines.midLine())) out.push_back('\n');
  };
  std::string_view left = stream;
  for (std::size_t i = 0; !left.empty(); i += 2) {
    std::size_t n = left.size();
    if (i + 1 < lengths.size()) {
      n = 1 + (static_cast<unsigned char>(lengths[i]) | static_cast<unsigned char>(lengths[i + 1]) << 8);
    }
    n = std::min(n, left.size());
    lines.feed(left.substr(0, n), printLine);
    left.remove_prefix(n);
  }
  VT_FUZZ_CHECK(lines.pending().size() < maxPending);
  VT_FUZZ_CHECK(out + lines.pending() == expectedOutput(stream));
  return 0;
}
