// The progress line's text.
#include <gtest/gtest.h>

#include "deploy/progress.h"

using namespace vt::deploy;

namespace {

// 1500000 of 3000000 bytes after 0.5 s reads as 1.5 MB / 3.0 MB at 3.0 MB/s; with a zero total and
// zero time only the byte count shows.
TEST(Progress, Text) {
  EXPECT_EQ(progressText("Uploading", 1500000, 3000000, 0.5), "  Uploading 1.5 MB / 3.0 MB (3.0 MB/s)");
  EXPECT_EQ(progressText("Packing", 999, 0, 0), "  Packing 999 B");
}

}  // namespace
