// The datagen progress line: the counts first, as before, then the share of
// the target done and the time left at the speed so far.
#include <gtest/gtest.h>

#include "datagen/progress.h"

namespace tarq {
namespace {

TEST(DatagenProgress, ShareDoneAndTimeLeft) {
  struct Case {
    uint64_t positions, target, games, elapsedMs;
    const char* line;
  };
  const Case cases[] = {
      {0, 1000, 0, 5000, "datagen positions 0 pps 0 games 0 elapsed 5 percent 0.0"},
      {250, 1000, 7, 10000, "datagen positions 250 pps 25 games 7 elapsed 10 percent 25.0 left 30"},
      {1, 3, 1, 5000, "datagen positions 1 pps 0 games 1 elapsed 5 percent 33.3 left 10"},
      {999999, 1000000, 9000, 5000, "datagen positions 999999 pps 199999 games 9000 elapsed 5 percent 99.9 left 0"},
      {1000000, 1000000, 9001, 5010, "datagen positions 1000000 pps 199600 games 9001 elapsed 5 percent 100.0 left 0"},
      // A year's run still fits.
      {uint64_t(1) << 40, uint64_t(1) << 48, 1, 3600000, nullptr},
  };
  for (const Case& c : cases) {
    const std::string line = datagenProgress(c.positions, c.target, c.games, c.elapsedMs);
    if (c.line) EXPECT_EQ(line, c.line);
    else EXPECT_NE(line.find(" percent 0.3 left 918000"), std::string::npos) << line;
  }
  EXPECT_EQ(datagenCounts(40, 3, 2500), "datagen positions 40 pps 16 games 3 elapsed 2");
}

}  // namespace
}  // namespace tarq
