// A throw-away project directory for the scanner tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "scanner/finding.h"

namespace vt::scanner::testing {

class ProjectDir {
 public:
  explicit ProjectDir(std::string_view leaf = "project") {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vt-scanner-XXXXXX").string();
    base_ = ::mkdtemp(tmpl.data());
    root_ = base_ / std::string(leaf);
    std::filesystem::create_directories(root_);
  }
  ~ProjectDir() {
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
  }
  ProjectDir(const ProjectDir&) = delete;
  ProjectDir& operator=(const ProjectDir&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return root_; }
  [[nodiscard]] std::string str() const { return root_.string(); }

  // Writes `content` to `relative`, creating parent directories.
  void write(std::string_view relative, std::string_view content) const {
    std::filesystem::path p = root_ / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
  }
  void mkdir(std::string_view relative) const { std::filesystem::create_directories(root_ / relative); }
  void fifo(std::string_view relative) const { ::mkfifo((root_ / relative).c_str(), 0644); }
  void symlink(std::string_view target, std::string_view relative) const {
    std::filesystem::create_symlink(target, root_ / relative);
  }

 private:
  std::filesystem::path base_;
  std::filesystem::path root_;
};

// "ID SEVERITY Title", with " @line" when the finding has a line: the shape
// the fixture tables compare.
inline std::string brief(const Finding& f) {
  std::string s = fmt::format("{} {} {}", f.id, severityName(f.severity), f.title);
  if (f.line != 0) s += fmt::format(" @{}", f.line);
  return s;
}

template <typename Findings>
std::vector<std::string> briefs(const Findings& findings) {
  std::vector<std::string> out;
  for (const Finding& f : findings) out.push_back(brief(f));
  return out;
}

}  // namespace vt::scanner::testing
