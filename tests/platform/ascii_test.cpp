#include "platform/ascii.h"

#include <gtest/gtest.h>

#include <clocale>

namespace {

TEST(Ascii, DeviceNumbersAreTheLowByteOfTheLeadingDigits) {
  struct Case {
    const char* name;
    std::size_t position;
    std::uint8_t number;
  } const cases[] = {
      {"hid1", 3, 1},         {"HID9", 3, 9},        {"hid257", 3, 1},   {"usb0", 3, 0},
      {"usb12x7", 3, 12},     {"usb", 3, 0},         {"usbx1", 3, 0},    {"vizorovo255", 8, 255},
      {"zedodev4294967552", 7, 0},  // 2^32 + 256: no overflow on the way
  };
  for (const Case& c : cases) EXPECT_EQ(platform::DecimalByteAt(c.name, c.position), c.number) << c.name;
}

// Bytes outside ASCII pass unchanged whatever the locale: a device name or sysfs serial in
// another encoding must not compare equal to a different one after case folding.
TEST(Ascii, CaseFoldingTouchesOnlyAsciiLettersInAnyLocale) {
  std::setlocale(LC_ALL, "C.UTF-8");
  EXPECT_EQ(platform::UpperAscii("\\\\?\\hid#vid_163c\xE9\xFF"), "\\\\?\\HID#VID_163C\xE9\xFF");
  EXPECT_EQ(platform::LowerAscii("COM3\xC9"), "com3\xC9");
  EXPECT_TRUE(platform::StartsWithIgnoringCase("FlashDisk1", "flashdisk"));
  EXPECT_FALSE(platform::StartsWithIgnoringCase("flash", "flashdisk"));
  EXPECT_TRUE(platform::EqualsIgnoringCase("Count", "COUNT"));
  EXPECT_FALSE(platform::EqualsIgnoringCase("Count", "Counts"));
  EXPECT_FALSE(platform::EqualsIgnoringCase("\xE9", "\xC9"));
}

}  // namespace
