// Reading dotenv files (`.env`) into variables for `.vt.json`.
//
// The syntax is the one the common dotenv loaders share:
//   KEY=VALUE            unquoted: trimmed, a " #" (blank then "#") starts a comment
//   export KEY=VALUE     the word "export" and blanks before the key are dropped
//   KEY="a\nb"           double quotes: \n \r \t \" \\ \$ are escapes, may span lines
//   KEY='a b'            single quotes: taken literally, may span lines
//   # comment            and blank lines are skipped
// A value may contain further "=". After a closing quote only blanks or a
// comment may follow.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace vt::appconfig {

struct DotenvEntry {
  std::string key;
  std::string value;
  int line = 0;  // 1-based line where the entry starts
};

// Every entry in file order (a key may repeat; the caller decides). A
// malformed line fails the whole read with "line N: <what is wrong>", so a
// caller can refuse the file before changing anything. Keys are not
// validated here beyond being non-empty and free of blanks.
[[nodiscard]] core::Result<std::vector<DotenvEntry>> parseDotenv(std::string_view text);

// What `config import-env` reads of a dotenv file at most.
inline constexpr std::size_t kDotenvFileLimit = 1024 * 1024;

// The text of the dotenv file `name` as the user gave it. A name inside the
// current directory is read as a file of that project (core/project_files:
// no link out of it); a name outside it was chosen by the user and is read
// as a file of its own directory. Either way a regular file of at most
// kDotenvFileLimit bytes. Error: "open <name>: <reason>".
[[nodiscard]] core::Result<std::string> readDotenvFile(const std::string& name);

}  // namespace vt::appconfig
