/*
 * Turns dotenv text into key/value entries and fetches a dotenv file's text. parseDotenv hands the
 * text to a Reader that walks it through nextLine, which advances a shared position and line
 * counter. parseLine splits each line into key and value. A quoted value pulls further lines
 * through the same nextLine, so position and counter stay in step. The first malformed line ends
 * the whole read with an error naming the line where its entry began. readDotenvFile decides
 * whether the name lies inside the current directory, then reads it either relative to "." or as a
 * file of its own directory.
 */
#include "appconfig/dotenv.h"

#include <filesystem>
#include <optional>

#include <fmt/format.h>

#include "core/native_files.h"
#include "core/project_files.h"

namespace vt::appconfig {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Walks the text line by line; a quoted value may consume further lines.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  core::Result<std::vector<DotenvEntry>> run() {
    std::vector<DotenvEntry> entries;
    while (pos_ < text_.size()) {
      // Taken before nextLine bumps line_, so an entry or error carries the first line of a value
      // that spans several lines.
      const int startLine = line_;
      std::string_view ln = nextLine();
      auto entry = parseLine(ln, startLine);
      if (!entry) return core::fail(entry.error());
      // Blank and comment lines yield an empty optional and are not kept.
      if (entry->has_value()) entries.push_back(std::move(**entry));
    }
    return entries;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  int line_ = 1;

  // The next line without its line feed; advances past it.
  std::string_view nextLine() {
    const size_t end = text_.find('\n', pos_);
    std::string_view ln = text_.substr(pos_, end == std::string_view::npos ? std::string_view::npos : end - pos_);
    // Without a final line feed the remainder is the last line and pos_ jumps to the end, which
    // stops run's loop; a trailing line feed adds no extra empty line.
    pos_ = end == std::string_view::npos ? text_.size() : end + 1;
    ++line_;
    if (!ln.empty() && ln.back() == '\r') ln.remove_suffix(1);  // CRLF files
    return ln;
  }

  static core::Error malformed(int line, std::string_view what) {
    return core::Error(fmt::format("line {}: {}", line, what));
  }

  core::Result<std::optional<DotenvEntry>> parseLine(std::string_view ln, int line) {
    std::string_view rest = trimBlanks(ln);
    if (rest.empty() || rest.front() == '#') return std::optional<DotenvEntry>{};
    // The word is dropped only when a blank follows it, so "exportFOO=1" keeps the key "exportFOO"
    // and "export=1" has the key "export".
    if (rest.starts_with("export") && rest.size() > 6 && isBlank(rest[6])) rest = trimBlanks(rest.substr(7));
    const size_t eq = rest.find('=');
    if (eq == std::string_view::npos) return core::fail(malformed(line, "expected KEY=VALUE"));
    const std::string_view key = trimBlanks(rest.substr(0, eq));
    if (key.empty()) return core::fail(malformed(line, "missing variable name before \"=\""));
    for (char c : key) {
      if (isBlank(c)) return core::fail(malformed(line, "a variable name cannot contain blanks"));
    }
    // The value starts right after "="; leading blanks are not part of it.
    const size_t valueStart = static_cast<size_t>(rest.data() - ln.data()) + eq + 1;
    std::string_view tail = ln.substr(valueStart);
    while (!tail.empty() && isBlank(tail.front())) tail.remove_prefix(1);
    DotenvEntry entry{std::string(key), {}, line};
    if (!tail.empty() && (tail.front() == '"' || tail.front() == '\'')) {
      VT_TRY_ASSIGN(entry.value, quotedValue(tail, line));
    } else {
      entry.value = unquotedValue(tail);
    }
    return std::optional<DotenvEntry>{std::move(entry)};
  }

  static std::string unquotedValue(std::string_view v) {
    for (size_t i = 1; i < v.size(); ++i) {
      // A "#" starts a comment only after a blank, so "a#b" stays whole, "a #c" gives "a", and a
      // value that begins with "#" is kept.
      if (v[i] == '#' && isBlank(v[i - 1])) {
        v = v.substr(0, i);
        break;
      }
    }
    return std::string(trimBlanks(v));
  }

  // `first` starts with the opening quote; continues over following lines
  // until the closing one.
  core::Result<std::string> quotedValue(std::string_view first, int line) {
    const char quote = first.front();
    std::string out;
    std::string_view cur = first.substr(1);
    for (;;) {
      for (size_t i = 0; i < cur.size(); ++i) {
        const char c = cur[i];
        if (c == quote) {
          VT_TRY(checkAfterClosing(cur.substr(i + 1), line));
          return out;
        }
        // Escapes apply only inside double quotes and when a character follows on the same line;
        // an unknown escape keeps its backslash, so "\q" stays "\q".
        if (quote == '"' && c == '\\' && i + 1 < cur.size()) {
          const char e = cur[++i];
          switch (e) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case '"':
            case '\\':
            case '$': out += e; break;
            default:
              out += '\\';
              out += e;
              break;
          }
          continue;
        }
        out += c;
      }
      // When the line ends before the closing quote, the value takes a line feed and continues on
      // the next line; at the end of the text the error names the line where the value started.
      if (pos_ >= text_.size())
        return core::fail(malformed(line, fmt::format("unterminated {} quote", quote == '"' ? "double" : "single")));
      out += '\n';
      cur = nextLine();
    }
  }

  static core::Result<void> checkAfterClosing(std::string_view after, int line) {
    after = trimBlanks(after);
    // A "#" may directly follow the closing quote, unlike in an unquoted value.
    if (!after.empty() && after.front() != '#')
      return core::fail(malformed(line, "unexpected text after the closing quote"));
    return {};
  }
};

}  // namespace

core::Result<std::vector<DotenvEntry>> parseDotenv(std::string_view text) { return Reader(text).run(); }

core::Result<std::string> readDotenvFile(const std::string& name) {
  const std::filesystem::path given = core::native::pathFromText(name);
  std::string rel;
  // The name counts as inside the project only if it is relative and no part of it is "..". Empty
  // and "." parts are skipped when rel is rebuilt.
  bool inProject = given.is_relative() && !name.starts_with('/');
  for (const std::string& part : core::splitPath(name)) {
    if (part.empty() || part == ".") continue;
    if (part == "..") inProject = false;
    rel += rel.empty() ? part : "/" + part;
  }
  std::filesystem::path dir = ".";
  if (!inProject) {
    std::error_code ec;
    // Outside the project, the file's absolute parent becomes the root and rel is just the file
    // name.
    dir = std::filesystem::absolute(given, ec).parent_path();
    rel = core::native::textOfPath(given.filename());
  }
  auto text = core::ProjectFiles(dir).readWhole(rel, kDotenvFileLimit);
  if (!text) return core::fail(core::Error::wrap(fmt::format("open {}", name), text.error()));
  return text;
}

}  // namespace vt::appconfig
