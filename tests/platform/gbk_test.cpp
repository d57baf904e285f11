#include <gtest/gtest.h>

#include "platform/gbk.h"

namespace {

TEST(GbkTest, RoundTripsAndByteLengths) {
  struct Case {
    const char* utf8;
    size_t gbkBytes;
  };
  for (const Case& c : {Case{"张三", 4}, Case{"", 0}, Case{"AB12", 4}, Case{"读卡器Demo V2.0", 15},
                        Case{"警告信息：\n错误信息：", 21}, Case{"直辖县级行政区划", 16}}) {
    const std::string gbk = platform::ToGbk(c.utf8);
    EXPECT_EQ(gbk.size(), c.gbkBytes) << c.utf8;
    EXPECT_EQ(platform::FromGbk(gbk), c.utf8);
  }
  EXPECT_EQ(platform::ToGbk("张"), "\xD5\xC5");
  EXPECT_EQ(G("：").size(), 2u);
}

TEST(GbkTest, InvalidBytesBecomeReplacementCharacters) {
  // A lone lead byte at the end, a lead byte before a byte that cannot end a pair, 0xFF.
  EXPECT_EQ(platform::FromGbk("A\xD5"), "A\xEF\xBF\xBD");
  EXPECT_EQ(platform::FromGbk("\xD5 A"), "\xEF\xBF\xBD A");
  EXPECT_EQ(platform::FromGbk("\xFF\xFF" "B"), "\xEF\xBF\xBD\xEF\xBF\xBD" "B");
  // Text GBK cannot hold, and broken UTF-8, become '?'.
  EXPECT_EQ(platform::ToGbk("a\xF0\x9F\x98\x80" "b"), "a?b");
  EXPECT_EQ(platform::ToGbk("x\xC3"), "x?");
}

TEST(GbkTest, LongTextsConvertWhole) {
  std::string utf8;
  for (int i = 0; i < 500; ++i) utf8 += "中文";
  const std::string gbk = platform::ToGbk(utf8);
  EXPECT_EQ(gbk.size(), 2000u);
  EXPECT_EQ(platform::FromGbk(gbk), utf8);
}

}  // namespace
