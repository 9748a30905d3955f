/*
 * Stores the arguments after the program name in one function-local vector, which setProcessArgs
 * refills and processArgs returns by reference, and counts usable processors from the affinity
 * mask, falling back to hardware concurrency.
 */
#include "core/process.h"

#if defined(__linux__)
#include <sched.h>
#endif

#include <thread>

namespace vt::core {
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

unsigned usableProcessors() {
  unsigned n = 0;
#if defined(__linux__)
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) n = static_cast<unsigned>(CPU_COUNT(&set));
#endif
  if (n == 0) n = std::thread::hardware_concurrency();
  // hardware_concurrency may report 0 when unknown, so the result is never 0.
  return n == 0 ? 1 : n;
}

}  // namespace vt::core
