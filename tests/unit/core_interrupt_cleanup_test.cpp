#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/interrupt_cleanup.h"
#include "temp_dir.h"

namespace vt::core {
namespace {

namespace fs = std::filesystem;

TEST(InterruptCleanup, RemovesWhatIsStillListedAndNothingElse) {
  const vt::testing::TempDir tmp;
  const fs::path& dir = tmp.path();
  auto touch = [&](const char* name) {
    fs::path p = dir / name;
    std::ofstream(p) << "x";
    return p;
  };
  const fs::path archive = touch("archive.tar.gz");
  const fs::path handedBack = touch("handed-back");
  const fs::path unlisted = touch("unlisted");
  removeOnInterrupt(archive);
  removeOnInterrupt(handedBack);
  removeOnInterrupt(dir / "already-gone");  // its owner deleted it without saying so
  forgetOnInterrupt(handedBack);

  removeInterruptedFiles();
  EXPECT_FALSE(fs::exists(archive));
  EXPECT_TRUE(fs::exists(handedBack));
  EXPECT_TRUE(fs::exists(unlisted));

  // The list is spent: a file made again under a listed name stays.
  touch("archive.tar.gz");
  removeInterruptedFiles();
  EXPECT_TRUE(fs::exists(archive));
}

}  // namespace
}  // namespace vt::core
