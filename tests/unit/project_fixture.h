// A throw-away project directory for detection and recipe tests.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace vt::testing {

class ProjectDir {
 public:
  // A fresh directory whose last path element is `name`.
  explicit ProjectDir(std::string_view name = "project") {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vt-detect-XXXXXX").string();
    const char* made = ::mkdtemp(tmpl.data());
    EXPECT_NE(made, nullptr);
    parent_ = tmpl;
    root_ = parent_ / std::string(name);
    std::filesystem::create_directories(root_);
  }
  ~ProjectDir() {
    std::error_code ec;
    std::filesystem::remove_all(parent_, ec);
  }
  ProjectDir(const ProjectDir&) = delete;
  ProjectDir& operator=(const ProjectDir&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return root_; }

  // Writes `content` to the relative path, creating parent directories.
  void write(const std::filesystem::path& rel, std::string_view content = "") const {
    const auto p = root_ / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
  }
  void mkdir(const std::filesystem::path& rel) const { std::filesystem::create_directories(root_ / rel); }
  // The file's text, or "" when absent.
  [[nodiscard]] std::string read(const std::filesystem::path& rel) const {
    std::ifstream in(root_ / rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  [[nodiscard]] bool exists(const std::filesystem::path& rel) const {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(root_ / rel, ec));
  }

 private:
  std::filesystem::path parent_;
  std::filesystem::path root_;
};

}  // namespace vt::testing
