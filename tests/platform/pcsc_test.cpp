// Helpers over a PC/SC service: splitting a reader list and asking whether a card is present,
// run against the simulated service.

#include "platform/pcsc.h"

#include <gtest/gtest.h>

#include "platform/sim/pcsc.h"

namespace {

// The list is one buffer of NUL-ended names, closed by an empty name. A null list and a lone "\0"
// both give no readers. Names come back in the buffer's order, unsorted, so "Reader B" stays
// first.
TEST(PcscHelpers, SplitReaderListKeepsTheServiceOrder) {
  EXPECT_TRUE(platform::SplitReaderList(nullptr).empty());
  EXPECT_TRUE(platform::SplitReaderList("\0").empty());
  // The literal's own terminator supplies the second NUL that closes the list.
  const char list[] = "Reader B\0Reader A 00 01\0";
  EXPECT_EQ(platform::SplitReaderList(list), (std::vector<std::string>{"Reader B", "Reader A 00 01"}));
}

TEST(PcscHelpers, CardPresentFollowsInsertionAndRemoval) {
  platform::sim::SimPcsc service;
  // The simulated readers are named "Sim Reader 00", "Sim Reader 01" by index, and a card is
  // present unless turned off, as reader 0 shows.
  service.AddReaders(2);
  service.Reader(1).cardPresent = false;
  platform::PcscContext context = 0;
  ASSERT_EQ(service.EstablishContext(platform::PcscScope::kSystem, context), 0u);

  bool present = false;
  EXPECT_EQ(platform::CardPresent(service, context, "Sim Reader 00", present), 0u);
  EXPECT_TRUE(present);
  EXPECT_EQ(platform::CardPresent(service, context, "Sim Reader 01", present), 0u);
  EXPECT_FALSE(present);

  service.RemoveCard(0);
  EXPECT_EQ(platform::CardPresent(service, context, "Sim Reader 00", present), 0u);
  EXPECT_FALSE(present);
  service.InsertCard(1);
  EXPECT_EQ(platform::CardPresent(service, context, "Sim Reader 01", present), 0u);
  EXPECT_TRUE(present);

  // Set to true first, to show that an unknown reader also clears it along with returning the
  // error.
  present = true;
  EXPECT_EQ(platform::CardPresent(service, context, "No Such Reader", present),
            platform::kPcscUnknownReader);
  EXPECT_FALSE(present);
  ASSERT_EQ(service.ReleaseContext(context), 0u);
  // After ReleaseContext the same context value is rejected as an invalid handle.
  EXPECT_EQ(platform::CardPresent(service, context, "Sim Reader 00", present),
            platform::kPcscInvalidHandle);
}

}  // namespace
