/*
 * Wraps the native lstat so that a failure becomes an "lstat <path>: <reason>" error built from
 * errno.
 */
#include "deploy/fs_util.h"

#include <cerrno>

namespace vt::deploy {

core::Result<core::native::FileInfo> lstatPath(const std::string& path) {
  core::native::FileInfo info;
  if (!core::native::lstatPath(path, info)) return core::fail(core::pathError("lstat", path, errno));
  return info;
}

}  // namespace vt::deploy
