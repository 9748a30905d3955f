#include "deploy/fs_util.h"

#include <cerrno>

namespace vt::deploy {

Result<native::FileInfo> lstatPath(const std::string& path) {
  native::FileInfo info;
  if (!native::lstatPath(path, info)) return fail(pathError("lstat", path, errno));
  return info;
}

}  // namespace vt::deploy
