#include "deploy/fs_util.h"

#include <unistd.h>

#include <cerrno>

namespace vt::deploy {

Result<std::optional<std::string>> readIfExists(const std::string& path) {
  const int fd = native::openPath(path, O_RDONLY);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>();
    return fail(pathError("open", path, errno));
  }
  const UniqueFd closer(fd);
  std::string text;
  char buf[16384];
  for (;;) {
    const auto n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(pathError("read", path, errno));
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  return std::optional<std::string>(std::move(text));
}

Result<native::FileInfo> lstatPath(const std::string& path) {
  native::FileInfo info;
  if (!native::lstatPath(path, info)) return fail(pathError("lstat", path, errno));
  return info;
}

}  // namespace vt::deploy
