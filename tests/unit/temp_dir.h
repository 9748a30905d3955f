// A throw-away directory for tests: made fresh under the system's temporary
// directory, removed with everything in it when the object goes, also when
// a test left entries without permissions behind.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#endif
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

#include <gtest/gtest.h>

#include "test_platform.h"

namespace vt::testing {

// The system's temporary directory as it was at first use: some tests point
// TMPDIR at a directory of their own that is gone after them.
inline const std::filesystem::path& systemTempDir() {
  static const std::filesystem::path dir = std::filesystem::temp_directory_path();
  return dir;
}

class TempDir {
 public:
  // path() is the fresh directory itself, or its subdirectory `leaf` when
  // a test needs the last path element to have a certain name.
  explicit TempDir(std::string_view leaf = "") {
    base_ = freshDirectory();
    root_ = leaf.empty() ? base_ : base_ / std::string(leaf);
    std::filesystem::create_directories(root_);
  }
  ~TempDir() {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(
             base_, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      std::error_code ignored;
      if (!it->is_symlink(ignored)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ignored);
      }
    }
    std::filesystem::remove_all(base_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return root_; }
  [[nodiscard]] std::string str() const { return root_.string(); }
  // The directory made for this object: path() or the parent of its leaf.
  [[nodiscard]] const std::filesystem::path& base() const { return base_; }

  // Writes `content` to the relative path, creating parent directories.
  void write(const std::filesystem::path& rel, std::string_view content = "") const {
    const auto p = root_ / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
  }
  void mkdir(const std::filesystem::path& rel) const { std::filesystem::create_directories(root_ / rel); }
#if !defined(_WIN32)  // Windows has no FIFOs in its file system
  void fifo(const std::filesystem::path& rel) const { ::mkfifo((root_ / rel).c_str(), 0644); }
#endif
  // Wine makes no links (its CreateSymbolicLinkW succeeds without one), so a
  // fixture there lacks them; the C++ library has no links on Windows at all.
  void symlink(const std::filesystem::path& target, const std::filesystem::path& rel) const {
#if defined(_WIN32)
    std::error_code ec;
    const DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE |
                        (std::filesystem::is_directory(root_ / rel.parent_path() / target, ec)
                             ? SYMBOLIC_LINK_FLAG_DIRECTORY
                             : 0);
    (void)::CreateSymbolicLinkW((root_ / rel).c_str(), target.c_str(), flags);
#else
    std::filesystem::create_symlink(target, root_ / rel);
#endif
  }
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
  static std::filesystem::path freshDirectory() {
#if defined(_WIN32)
    // mkdtemp(3) where there is none: a random name, retried until one is new
    // (create_directory fails on an existing one, so no two tests share it).
    static std::mt19937_64 random(std::random_device{}() ^ static_cast<std::uint64_t>(processId()));
    for (int attempt = 0; attempt < 100; ++attempt) {
      char name[32];
      std::snprintf(name, sizeof name, "vt-tmp-%012llx", static_cast<unsigned long long>(random() & 0xffffffffffffULL));
      const auto dir = systemTempDir() / name;
      std::error_code ec;
      if (std::filesystem::create_directory(dir, ec)) return dir;
    }
    ADD_FAILURE() << "no fresh directory under " << systemTempDir();
    return systemTempDir() / "vt-tmp-failed";
#else
    std::string tmpl = (systemTempDir() / "vt-tmp-XXXXXX").string();
    const char* made = ::mkdtemp(tmpl.data());
    EXPECT_NE(made, nullptr) << tmpl;
    return tmpl;
#endif
  }

  std::filesystem::path base_;
  std::filesystem::path root_;
};

// The whole content of a file ("" when it cannot be read).
inline std::string fileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace vt::testing
