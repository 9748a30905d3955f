#include "core/process.h"

namespace vt {
namespace {
std::vector<std::string>& storage() {
  static std::vector<std::string> args;
  return args;
}
}  // namespace

void setProcessArgs(int argc, char** argv) {
  auto& args = storage();
  args.clear();
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
}

const std::vector<std::string>& processArgs() { return storage(); }

}  // namespace vt
