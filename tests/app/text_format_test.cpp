#include <gtest/gtest.h>

#include <cstring>

#include "app/text_format.h"

namespace {

using readerdemo::FormatGbk;

TEST(FormatGbkTest, ComposesGbkFromUtf8FormatsAndGbkArguments) {
  const std::string name = G("张三");
  EXPECT_EQ(FormatGbk("姓\t名：%s\n返回值：%d", name, -3), G("姓\t名：张三\n返回值：-3"));
  EXPECT_EQ(FormatGbk("%s", ""), "");
  std::string longText(5000, 'x');
  EXPECT_EQ(FormatGbk("[%s]", longText).size(), 5002u);
}

TEST(FormatGbkTest, FixedBuffersAreReadNoFurtherThanTheirWidth) {
  // Two buffers side by side, the first left without a terminating zero by its writer.
  struct {
    char first[4];
    char second[8];
  } buffers;
  std::memcpy(buffers.first, "ABCD", 4);
  std::memcpy(buffers.second, "EFG", 4);
  EXPECT_EQ(FormatGbk("%s|%s", buffers.first, buffers.second), "ABCD|EFG");
  // A buffer read through a pointer is the caller's responsibility; arrays are bounded.
  char alone[3] = {'1', '2', '3'};
  EXPECT_EQ(FormatGbk("<%s>", alone), "<123>");
}

}  // namespace
