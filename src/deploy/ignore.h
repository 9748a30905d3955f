// Gitignore-style patterns for the build archive. Each pattern belongs to the
// directory whose ignore file it came from and applies only below it; the
// last pattern that matches a path decides ("!" re-includes). Matching is
// per path component, case-sensitive where the file system tells letter
// case apart and without it where it does not (Windows), as git does there.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/native_files.h"
#include "core/project_files.h"
#include "core/project_tree.h"

namespace vt::deploy {

enum class IgnoreMatch { None, Exclude, Include };

struct IgnorePattern {
  std::vector<std::string> domain;      // components of the owning directory
  std::vector<std::string> components;  // the pattern split at "/" (a leading "/" as "")
  bool negate = false;                  // "!" re-includes
  bool dirOnly = false;                 // trailing "/"
  bool anchored = false;                // the pattern has a "/" (matched component by component)
  bool ignoreCase = false;              // ASCII letters match either case (the components are in lower case)

  // The verdict of this pattern alone for `path` (components relative to
  // the project root).
  [[nodiscard]] IgnoreMatch match(const std::vector<std::string>& path, bool isDir) const;
};

// One pattern line of an ignore file in directory `domain`. Comment and
// blank lines are the caller's to skip. `ignoreCase`: see IgnorePattern.
[[nodiscard]] IgnorePattern parseIgnorePattern(std::string_view line, const std::vector<std::string>& domain,
                                               bool ignoreCase = core::native::kNamesIgnoreCase);

// The patterns of one file's text, comments and blank lines skipped; CRLF
// line ends accepted; reading stops at a line of 64 KiB or more.
[[nodiscard]] std::vector<IgnorePattern> parseIgnoreFile(std::string_view text, const std::vector<std::string>& domain,
                                                         bool ignoreCase = core::native::kNamesIgnoreCase);

// The verdict of the last pattern (in list order) that matches the path.
[[nodiscard]] bool lastMatchExcludes(const std::vector<IgnorePattern>& patterns, const std::vector<std::string>& path,
                                     bool isDir);

class IgnoreList {
 public:
  IgnoreList() = default;
  explicit IgnoreList(std::vector<IgnorePattern> patterns) : patterns_(std::move(patterns)) {}

  // True when the last matching pattern excludes the path.
  [[nodiscard]] bool excluded(const std::vector<std::string>& path, bool isDir) const;
  [[nodiscard]] const std::vector<IgnorePattern>& patterns() const { return patterns_; }
  [[nodiscard]] bool empty() const { return patterns_.empty(); }

 private:
  std::vector<IgnorePattern> patterns_;
};

// Gathers the patterns of a project: for each directory, from the root down
// in name order, its ".git/info/exclude" and then its ".gitignore" (missing
// files are fine); ".git" directories and directories already excluded are
// not entered. Each file is read as a project file (core/project_files); one
// that is there and cannot be read (a directory or FIFO of that name, a link
// out of the project, more than 4 MiB, no permission) is the error
// "failed to read ignore file <path>: <reason>", the path relative to the
// root with "/" ("sub/.gitignore").
[[nodiscard]] core::Result<IgnoreList> loadIgnorePatterns(const std::filesystem::path& root);
// The same over a walk of the project that is already at hand.
[[nodiscard]] core::Result<IgnoreList> loadIgnorePatterns(const core::ProjectTree& tree);

using ::vt::core::splitPath;

}  // namespace vt::deploy
