/*
 * Answers whether a path exists and turns arbitrary bytes into valid UTF-8 text that patterns can
 * match.
 */
#include "scanner/input.h"

#include <cerrno>

#include "core/native_files.h"
#include "core/utf8.h"

namespace vt::scanner::input {

Presence presence(const std::filesystem::path& path) {
  core::native::FileInfo info;
  if (core::native::statPath(core::native::textOfPath(path), info)) return Presence::Present;
  // errno is read straight after the failed stat, and only ENOENT counts as absent.
  return errno == ENOENT ? Presence::Absent : Presence::Unknown;
}

std::string_view matchable(std::string_view text, std::string& storage) {
  if (core::validUtf8(text)) return text;
  storage.clear();
  storage.reserve(text.size() + 8);
  while (!text.empty()) {
    core::DecodedRune r = core::decodeRune(text);
    core::appendRune(storage, r.rune);
    // A zero-size decode still consumes one byte, so the loop always advances on malformed input.
    text.remove_prefix(r.size == 0 ? 1 : r.size);
  }
  return storage;
}

}  // namespace vt::scanner::input
