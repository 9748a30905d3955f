// The plan of a deploy: the AI refinement line, one detection and one
// refinement, the questions it finds.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deploy/plan.h"
#include "detect/detection.h"

using namespace vt;
using namespace vt::deploy;

namespace {

TEST(Prepare, RefinementLine) {
  detect::Detection before;
  before.port = 8080;
  before.startCommand = "npm start";
  detect::Detection after = before;
  EXPECT_TRUE(refinementChanges(before, after).empty());
  after.port = 3000;
  EXPECT_EQ(refinementChanges(before, after), std::vector<std::string>{"port 8080→3000"});
  after.startCommand = "node server.js";
  after.buildCommand = "npm run build";
  EXPECT_EQ(refinementChanges(before, after),
            (std::vector<std::string>{"port 8080→3000", "start: node server.js", "build: npm run build"}));
  after = before;
  after.startCommand = "";  // a command dropped by the model is not reported
  EXPECT_TRUE(refinementChanges(before, after).empty());
}

}  // namespace
