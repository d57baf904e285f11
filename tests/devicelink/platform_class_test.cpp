// PlatformClass, from the OS version facility, asked afresh on every call.

#include "test_support.h"

namespace dltest {
namespace {

using Classify = DeviceLinkTest;

// Each row pairs a version record with the class PlatformClass must give for it. The failure
// message prints the platform id and major version, so a failing row can be told apart from the
// others.
TEST_F(Classify, RecordsToClasses) {
  const struct {
    platform::OsVersionInfo info;
    std::uint8_t expected;
  } rows[] = {
      {{1, 4, 0}, 0},   {{1, 4, 90}, 0},  {{2, 3, 51}, 1},  {{2, 4, 0}, 1},
      {{2, 5, 0}, 1},   {{2, 5, 2}, 1},   {{2, 6, 0}, 2},   {{2, 10, 0}, 2},
      {{0, 6, 0}, 255}, {{3, 6, 0}, 255}, {{255, 0, 0}, 255},
  };
  for (const auto& row : rows) {
    // The record is replaced before every call. This works because PlatformClass queries the
    // facility again each time rather than keeping an earlier answer.
    os.info = row.info;
    EXPECT_EQ(PlatformClass(), row.expected)
        << row.info.platformId << " " << row.info.majorVersion;
  }
}

TEST_F(Classify, EveryClassIsReachableThroughTheSimulatedFacility) {
  for (std::uint8_t cls : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{255}}) {
    os.SetClass(cls);
    EXPECT_EQ(PlatformClass(), cls);
  }
}

TEST_F(Classify, AFailedQueryIsAnUnknownPlatform) {
  // A failed query gives 255 whatever record the simulation holds.
  os.succeed = false;
  EXPECT_EQ(PlatformClass(), 255);
}

TEST_F(Classify, AskedAfreshOnEveryCall) {
  // The count is taken relative to whatever the fixture left behind, so only the two calls below
  // are counted.
  const int before = os.queries;
  os.SetClass(0);
  EXPECT_EQ(PlatformClass(), 0);
  os.SetClass(2);
  EXPECT_EQ(PlatformClass(), 2);
  EXPECT_EQ(os.queries, before + 2);
}

TEST(ClassifyLinux, TheRealFacilityAnswersClass2) {
  // The state is reset with no simulation installed, so PlatformClass asks the real facility.
  devicelink::ResetState();
  EXPECT_EQ(PlatformClass(), kPlatformClassModern);
}

}  // namespace
}  // namespace dltest
