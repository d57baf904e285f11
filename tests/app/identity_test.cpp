// Identity documents and the photo frame: the two reads, the drive-letter photo paths,
// BMP decoding and stretching, against the doubles and the simulator.
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/bmp.h"
#include "platform/drive_path.h"
#include "simreader/sim/core.h"
#include "support/dialog_fixture.h"
#include "support/temp_folder.h"

namespace {

using namespace testsupport;
using namespace readerdemo;
namespace fs = std::filesystem;

// Colours are in 0xRRGGBB form, which is what Image::At returns and what Bmp takes for 24- and
// 32-bit pixels.
constexpr std::uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;

// Appends v little-endian in the given number of bytes. Bytes past the fourth are zero, so a
// single call can emit a 12-byte zero run.
void Le(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(i < 4 ? static_cast<std::uint8_t>(v >> (8 * i)) : std::uint8_t{0});
}

// A BMP file with a 40-byte info header. `value(x, y)` (y from the top) gives a palette
// index for up to 8 bits, 0xRRGGBB for 24 and 32 bits, the raw pixel for 16 bits.
std::vector<std::uint8_t> Bmp(int width, int height, int bpp, const std::function<std::uint32_t(int, int)>& value,
                              const std::vector<std::uint32_t>& palette = {}, bool topDown = false,
                              std::uint32_t compression = 0, const std::vector<std::uint32_t>& masks = {}) {
  // The row stride rounds the bit width up to whole 32-bit words. For example, width 3 at 24 bpp
  // is 72 bits, (72+31)/32 gives 3 words, so the stride is 12 bytes, 3 of them padding.
  const size_t stride = (static_cast<size_t>(width) * bpp + 31) / 32 * 4;
  // Pixel data starts after the 14-byte file header and the 40-byte info header, followed by any
  // bit-field masks and palette entries, four bytes each.
  const std::uint32_t offset = static_cast<std::uint32_t>(54 + 4 * (masks.size() + palette.size()));
  std::vector<std::uint8_t> out = {'B', 'M'};
  // The file-size field is the pixel offset plus stride times height.
  Le(out, offset + static_cast<std::uint32_t>(stride) * static_cast<std::uint32_t>(height), 4);
  Le(out, 0, 4);
  Le(out, offset, 4);
  Le(out, 40, 4);
  Le(out, static_cast<std::uint32_t>(width), 4);
  // A negative height marks a top-down file.
  Le(out, static_cast<std::uint32_t>(topDown ? -height : height), 4);
  Le(out, 1, 2);
  Le(out, static_cast<std::uint32_t>(bpp), 2);
  Le(out, compression, 4);
  // Twelve zero bytes cover the image size and the two resolutions.
  Le(out, 0, 4 * 3);
  // The number of colours used equals the palette size; the count of important colours is zero.
  Le(out, static_cast<std::uint32_t>(palette.size()), 4);
  Le(out, 0, 4);
  // Masks go right after the info header and before the palette, matching the offset computed
  // above.
  for (std::uint32_t m : masks) Le(out, m, 4);
  for (std::uint32_t c : palette) Le(out, c, 4);
  for (int row = 0; row < height; ++row) {
    // Rows are written in file order: a bottom-up file starts with the last image row, so y counts
    // from the top in both layouts.
    const int y = topDown ? row : height - 1 - row;
    std::vector<std::uint8_t> line(stride, 0);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t v = value(x, y);
      if (bpp <= 8) {
        const size_t bit = static_cast<size_t>(x) * bpp;
        // Sub-byte indices are packed most significant first. At 4 bpp, x = 1 starts at bit 4, so
        // it is shifted by 8-4-4 = 0 into the low nibble of byte 0.
        line[bit / 8] = static_cast<std::uint8_t>(line[bit / 8] | v << (8 - bpp - bit % 8));
      } else {
        // Wider pixels are stored little-endian, so 0xRRGGBB at 24 bpp lands as blue, green, red.
        for (int i = 0; i < bpp / 8; ++i) line[static_cast<size_t>(x * bpp / 8 + i)] = static_cast<std::uint8_t>(v >> (8 * i));
      }
    }
    out.insert(out.end(), line.begin(), line.end());
  }
  return out;
}

std::vector<std::uint8_t> Plain(int width, int height, std::uint32_t colour) {
  return Bmp(width, height, 24, [colour](int, int) { return colour; });
}

// Red, green / blue, white quadrants.
std::vector<std::uint8_t> Quadrants(int width, int height) {
  // The split falls at width/2 and height/2, so each quadrant of a 2x2 image is a single pixel.
  return Bmp(width, height, 24, [=](int x, int y) {
    const bool right = x >= width / 2, bottom = y >= height / 2;
    return bottom ? (right ? kWhite : kBlue) : (right ? kGreen : kRed);
  });
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  // The file is truncated on every write, so a test can replace the photo between reads.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::optional<platform::Image> Decode(const std::vector<std::uint8_t>& bytes) {
  return platform::DecodeBmp(bytes.data(), bytes.size());
}

// Points the per-user drive folders at a fresh temporary folder for each test.
class PrivateDrives {
 public:
  // The member initialisers have already set XDG_DATA_HOME to the temporary folder by the time
  // this runs, so the drive tree is created there.
  PrivateDrives() {
    platform::MapDrivePath("D:\\");  // creates the folder of drive D
  }
  const std::string& root() const { return folder_.path(); }
  std::string drive(char letter) const { return root() + "/readerdemo/drives/" + letter; }

 private:
  // Declared before dataHome_ so the folder exists before the variable points at it. Members are
  // destroyed in reverse order.
  testsupport::TempFolder folder_{"readerdemo-drives"};
  testsupport::ScopedEnv dataHome_{"XDG_DATA_HOME", folder_.path()};
};

// ---- drive-letter paths --------------------------------------------------------------

TEST(DrivePath, LettersMapToPrivatePerUserFolders) {
  PrivateDrives drives;
  // Drive letters are case-insensitive and appear lower-cased in the folder name; forward slashes
  // also act as separators.
  EXPECT_EQ(platform::MapDrivePath("D:\\photo.bmp"), drives.drive('d') + "/photo.bmp");
  EXPECT_EQ(platform::MapDrivePath("d:\\photo.bmp"), drives.drive('d') + "/photo.bmp");
  EXPECT_EQ(platform::MapDrivePath("C:/x/y.bmp"), drives.drive('c') + "/x/y.bmp");
  // Every folder created along the way is private to the user, with mode 0700.
  for (const std::string& folder : {drives.root() + "/readerdemo", drives.root() + "/readerdemo/drives", drives.drive('d')}) {
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0) << folder;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }
  // GBK names become UTF-8; a "\" inside a two-byte character is not a separator.
  EXPECT_EQ(platform::MapDrivePath(G8("D:\\陈模拟  .bmp")), drives.drive('d') + "/陈模拟  .bmp");
  EXPECT_EQ(platform::MapDrivePath(G8("D:\\乗.bmp")), drives.drive('d') + "/乗.bmp");
  // Nothing climbs out of the drive folder.
  EXPECT_EQ(platform::MapDrivePath("D:\\..\\..\\etc\\passwd"), drives.drive('d') + "/etc/passwd");
  // "." segments vanish, and ".." removes the previous segment but never goes above the drive
  // folder.
  EXPECT_EQ(platform::MapDrivePath("D:\\a\\.\\b\\..\\c.bmp"), drives.drive('d') + "/a/c.bmp");
  // A name that merely begins with dots is kept as it is.
  EXPECT_EQ(platform::MapDrivePath("D:\\..bmp"), drives.drive('d') + "/..bmp");
  // Paths without a letter and colon, with a digit as the letter, empty or too short all map to an
  // empty string.
  for (const char* bad : {"photo.bmp", "/tmp/photo.bmp", "1:\\x.bmp", "", "D"}) EXPECT_EQ(platform::MapDrivePath(bad), "") << bad;
}

// An absolute XDG_DATA_HOME is used; a relative one is ignored and HOME/.local/share takes its
// place.
TEST(DrivePath, RootFollowsXdgDataHomeThenHome) {
  PrivateDrives drives;
  EXPECT_EQ(platform::DriveRoot(), drives.root() + "/readerdemo/drives");
  const char* home = std::getenv("HOME");
  const std::string savedHome = home != nullptr ? home : "";
  setenv("HOME", "/home/someone", 1);
  setenv("XDG_DATA_HOME", "relative/ignored", 1);
  EXPECT_EQ(platform::DriveRoot(), "/home/someone/.local/share/readerdemo/drives");
  // HOME is put back here by hand, while XDG_DATA_HOME is left to the PrivateDrives member.
  setenv("HOME", savedHome.c_str(), 1);
}

// ---- BMP decoding ----------------------------------------------------------------------

TEST(BmpDecode, LayoutsDecodeToTheSamePixels) {
  // 3 x 2 (odd width: rows padded), colours by position.
  const auto colour = [](int x, int y) { return static_cast<std::uint32_t>(0x102030 * (1 + x + 3 * y)) & 0xFFFFFF; };
  std::vector<std::uint32_t> palette;
  // Palette entry i holds the colour of pixel (i % 3, i / 3), so index x + 3y decodes to the same
  // colour as the direct layouts.
  for (int i = 0; i < 6; ++i) palette.push_back(colour(i % 3, i / 3));
  const auto index = [](int x, int y) { return static_cast<std::uint32_t>(x + 3 * y); };
  // The same 3x2 picture in six layouts, each of which must decode to identical pixels.
  const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files = {
      {"24 bottom-up", Bmp(3, 2, 24, colour)},
      {"24 top-down", Bmp(3, 2, 24, colour, {}, true)},
      {"32", Bmp(3, 2, 32, colour)},
      {"32 bit fields", Bmp(3, 2, 32, [&](int x, int y) { return colour(x, y) << 8; }, {}, false, 3,
                            {0xFF000000, 0x00FF0000, 0x0000FF00})},
      {"8 paletted", Bmp(3, 2, 8, index, palette)},
      {"4 paletted", Bmp(3, 2, 4, index, palette, true)},
  };
  for (const auto& [label, bytes] : files) {
    SCOPED_TRACE(label);
    const auto image = Decode(bytes);
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->width, 3);
    ASSERT_EQ(image->height, 2);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(image->At(x, y), colour(x, y)) << x << "," << y;
  }
  // 1 bit, and 16 bits of 5-5-5: full channels widen to 255.
  const auto mono = Decode(Bmp(9, 1, 1, [](int x, int) { return static_cast<std::uint32_t>(x % 2); }, {0, kWhite}));
  // Nine pixels at 1 bpp span two bytes. Even x is index 0 (black) and odd x is white; pixel 8 is
  // the first bit of the second byte.
  ASSERT_TRUE(mono);
  EXPECT_EQ(mono->At(0, 0), 0u);
  EXPECT_EQ(mono->At(8, 0), 0u);
  EXPECT_EQ(mono->At(7, 0), kWhite);
  // In 5-5-5 layout 0x7C00 sets every red bit and 0x001F every blue bit, so the full five-bit
  // value 31 becomes 255.
  const auto high = Decode(Bmp(2, 1, 16, [](int x, int) { return x == 0 ? 0x7C00u : 0x001Fu; }));
  ASSERT_TRUE(high);
  EXPECT_EQ(high->At(0, 0), kRed);
  EXPECT_EQ(high->At(1, 0), kBlue);
}

TEST(BmpDecode, BitFieldMasksWithGapsScaleByTheirOwnRange) {
  // Red takes two bits apart (0x0101), green three (0x7000), blue three (0x000E).
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> pixels = {
      {0x0101, kRed}, {0x7000, kGreen}, {0x000E, kBlue}, {0xFFFF, kWhite},
      {0x0100, 0xFE0000}, {0x0001, 0x010000}, {0x2000, 0x004900}, {0x0000, 0}};
  // Each channel is taken as its masked bits over its mask's full value, scaled to 255 and
  // rounded. For example, green 0x2000 is 2 of 7, giving 72.9, which rounds to 0x49; red 0x0100 is
  // 256 of 257, giving 0xFE.
  const std::vector<std::uint8_t> file =
      Bmp(static_cast<int>(pixels.size()), 1, 16, [&](int x, int) { return pixels[static_cast<size_t>(x)].first; },
          {}, false, 3, {0x0101, 0x7000, 0x000E});
  const auto image = Decode(file);
  ASSERT_TRUE(image);
  for (size_t x = 0; x < pixels.size(); ++x)
    EXPECT_EQ(image->At(static_cast<int>(x), 0), pixels[x].second) << std::hex << pixels[x].first;
}

// Files that are truncated or have corrupted header fields must be refused rather than decoded.
TEST(BmpDecode, TruncatedAndCorruptFilesAreRefused) {
  const std::vector<std::uint8_t> good = Bmp(5, 4, 8, [](int x, int y) { return static_cast<std::uint32_t>(x + y); },
                                             {kRed, kGreen, kBlue, kWhite, 0, 1, 2, 3});
  ASSERT_TRUE(Decode(good));
  // Every cut inside the file; the copy is exactly that long, so any read past it shows
  // under AddressSanitizer. Only the missing padding of the last row may be left out.
  for (size_t n = 0; n + 3 < good.size(); ++n) {
    // Width 5 at 8 bpp gives a stride of 8, so the last row carries 3 padding bytes; the cuts
    // therefore stop 3 bytes short of the full size.
    const std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_FALSE(platform::DecodeBmp(cut.data(), cut.size())) << n;
  }
  // Writes v little-endian at the given byte offset of a copy of the good file.
  const auto patched = [&](size_t at, std::uint32_t v, int bytes) {
    std::vector<std::uint8_t> b = good;
    for (int i = 0; i < bytes; ++i) b[at + static_cast<size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    return b;
  };
  EXPECT_FALSE(Decode(patched(0, 'X', 1)));           // not "BM"
  EXPECT_FALSE(Decode(patched(10, 0xFFFFFFF0, 4)));   // pixels far beyond the file
  EXPECT_FALSE(Decode(patched(14, 30, 4)));           // unknown header size
  EXPECT_FALSE(Decode(patched(14, 0xFFFFFFFF, 4)));   // header longer than the file
  EXPECT_FALSE(Decode(patched(18, 0, 4)));            // width 0
  EXPECT_FALSE(Decode(patched(18, 0x7FFFFFFF, 4)));   // absurd width
  EXPECT_FALSE(Decode(patched(22, 0, 4)));            // height 0
  EXPECT_FALSE(Decode(patched(22, 0x80000000, 4)));   // most negative height
  EXPECT_FALSE(Decode(patched(28, 7, 2)));            // 7 bits per pixel
  EXPECT_FALSE(Decode(patched(30, 1, 4)));            // run-length compressed
  EXPECT_FALSE(Decode(patched(46, 0xFFFFFF, 4)));     // more colours than the file holds
}

// An 8-bit index past the one-entry palette decodes as black.
TEST(BmpDecode, IndexPastThePaletteIsBlack) {
  const auto image = Decode(Bmp(2, 1, 8, [](int x, int) { return x == 0 ? 0u : 200u; }, {kRed}));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->At(0, 0), kRed);
  EXPECT_EQ(image->At(1, 0), 0u);
}

// Width and height scale independently. Stretching 2 to 10 wide maps x 0–4 to source column 0 and
// x 5–9 to column 1.
TEST(BmpStretch, EachAxisScalesOnItsOwn) {
  const auto source = Decode(Quadrants(2, 2));
  ASSERT_TRUE(source);
  const platform::Image wide = platform::Stretch(*source, 10, 3);
  ASSERT_EQ(wide.width, 10);
  ASSERT_EQ(wide.height, 3);
  EXPECT_EQ(wide.At(0, 0), kRed);
  EXPECT_EQ(wide.At(4, 0), kRed);
  EXPECT_EQ(wide.At(5, 0), kGreen);
  EXPECT_EQ(wide.At(9, 2), kWhite);
  const auto big = Decode(Quadrants(40, 60));
  // Shrinking 40x60 to 2x2 takes one pixel from each quadrant.
  const platform::Image small = platform::Stretch(*big, 2, 2);
  EXPECT_EQ(small.pixels, (std::vector<std::uint32_t>{kRed, kGreen, kBlue, kWhite}));
  // A zero width yields no pixels at all.
  EXPECT_TRUE(platform::Stretch(*big, 0, 5).pixels.empty());
}

// ---- the two reads ------------------------------------------------------------------

class IdentityReading : public DialogFixture {
 protected:
  // The current read is given "D:\" as its folder, so its photo is expected as photo.bmp in drive
  // d's private folder.
  std::string Photo() const { return drives.drive('d') + "/photo.bmp"; }
  const ui::HeadlessControl& Frame() const { return host->Control(id::kPhoto); }
  // A current read that succeeds with the given kind code.
  void Succeed(const std::string& kind) {
    readerdouble::On("rdx_IDCard_Read_New2018", [kind](const readerdouble::Call& c) {
      c.SetOut("kind", kind);
      c.SetOut("text", G8("姓名：陈模拟\n性别：男"));
      return 0;
    });
  }
  // The frame is 63 by 72 pixels, so a single-colour photo of any size stretches to a frame made
  // entirely of that colour.
  void ExpectFrameFilledWith(std::uint32_t colour) {
    ASSERT_EQ(Frame().picture.width, 63);
    ASSERT_EQ(Frame().picture.height, 72);
    EXPECT_EQ(Frame().picture.pixels, std::vector<std::uint32_t>(63 * 72, colour));
  }
  PrivateDrives drives;
};

// Only the exact two-character kinds "  ", "J " and "I " choose their own headings. Shorter or
// longer strings fall back to the default heading.
TEST_F(IdentityReading, HeadingFollowsTheWholeKindCode) {
  ShowOpen();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  ", "二代身份证信息如下: "},
      {"J ", "港澳台居民居住证信息如下: "},
      {"I ", "外国人永久居留身份证信息如下: "},
      {" ", "无法判断哪种类型，按照二代身份证解析信息如下: "},
      {"", "无法判断哪种类型，按照二代身份证解析信息如下: "},
      {"J", "无法判断哪种类型，按照二代身份证解析信息如下: "},
      {"I", "无法判断哪种类型，按照二代身份证解析信息如下: "},
      {"JI ", "无法判断哪种类型，按照二代身份证解析信息如下: "},
  };
  for (const auto& [kind, heading] : cases) {
    SCOPED_TRACE("kind '" + kind + "'");
    readerdouble::Reset();
    readerdouble::FillOutputs(true);
    Succeed(kind);
    host->ClearMessages();
    ASSERT_TRUE(host->Click(id::kReadIdDocument));
    EXPECT_EQ(Messages(), (std::vector<std::string>{heading, "姓名：陈模拟\n性别：男"}));
    // The read receives the drive root as its photo folder.
    EXPECT_EQ(LastCall()["folder"].text, "D:\\");
  }
}

TEST_F(IdentityReading, PhotoIsStretchedToTheFrameAfterBothMessages) {
  ShowOpen();
  WriteFile(Photo(), Quadrants(2, 2));
  Succeed("  ");
  std::vector<std::string> drawnAtMessage;
  // Records the frame's image path as each message appears.
  host->OnMessage([&](const std::string&) { drawnAtMessage.push_back(Frame().image); });
  ASSERT_TRUE(host->Click(id::kReadIdDocument));
  // Both messages appeared before anything was drawn.
  EXPECT_EQ(drawnAtMessage, (std::vector<std::string>{"", ""}));
  EXPECT_EQ(Frame().image, Photo());
  const platform::Image& p = Frame().picture;
  ASSERT_EQ(p.width, 63);
  ASSERT_EQ(p.height, 72);
  EXPECT_EQ(p.At(0, 0), kRed);
  // When 2 stretches to 63 wide and 72 high, x 30 and y 35 still map to the top-left source pixel,
  // while x 32 and y 36 map to the bottom-right one.
  EXPECT_EQ(p.At(30, 35), kRed);
  EXPECT_EQ(p.At(62, 0), kGreen);
  EXPECT_EQ(p.At(0, 71), kBlue);
  EXPECT_EQ(p.At(32, 36), kWhite);
  EXPECT_EQ(p.At(62, 71), kWhite);

  // A second document's photo, of another size, replaces the first.
  WriteFile(Photo(), Plain(102, 126, kBlue));
  ASSERT_TRUE(host->Click(id::kReadIdDocument));
  ExpectFrameFilledWith(kBlue);

  // Closing the reader erases it.
  ASSERT_TRUE(host->Click(id::kOpenClose));
  // Closing clears both the picture and its path.
  EXPECT_TRUE(Frame().picture.pixels.empty());
  EXPECT_EQ(Frame().image, "");
}

// A failed read shows only its error text, ignores the kind and text, and does not load the photo
// that was rewritten for it.
TEST_F(IdentityReading, FailedReadShowsOnlyTheErrorAndDrawsNothing) {
  ShowOpen();
  WriteFile(Photo(), Plain(4, 4, kGreen));
  Succeed("  ");
  ASSERT_TRUE(host->Click(id::kReadIdDocument));
  ExpectFrameFilledWith(kGreen);

  WriteFile(Photo(), Plain(4, 4, kRed));
  readerdouble::On("rdx_IDCard_Read_New2018", [](const readerdouble::Call& c) {
    c.SetOut("kind", "  ");
    c.SetOut("text", "ignored");
    c.SetOut("error", G8("未放身份证"));
    return 1;
  });
  host->ClearMessages();
  ASSERT_TRUE(host->Click(id::kReadIdDocument));
  EXPECT_EQ(Messages(), std::vector<std::string>{"未放身份证"});
  ExpectFrameFilledWith(kGreen);
}

// A corrupt, missing or empty photo file is skipped without a message: both texts still appear and
// the previous picture stays.
TEST_F(IdentityReading, MissingOrCorruptPhotoLeavesTheFrameAsItWas) {
  ShowOpen();
  WriteFile(Photo(), Plain(4, 4, kGreen));
  Succeed("J ");
  ASSERT_TRUE(host->Click(id::kReadIdDocument));
  ExpectFrameFilledWith(kGreen);

  std::vector<std::uint8_t> corrupt = Plain(4, 4, kRed);
  // Cut to 40 bytes, inside the info header, so decoding fails.
  corrupt.resize(40);
  for (const auto& damage : std::vector<std::function<void()>>{
           [&] { WriteFile(Photo(), corrupt); }, [&] { fs::remove(Photo()); }, [&] { WriteFile(Photo(), {}); }}) {
    damage();
    host->ClearMessages();
    ASSERT_TRUE(host->Click(id::kReadIdDocument));
    EXPECT_EQ(Messages().size(), 2u);  // heading and text, nothing about the photo
    ExpectFrameFilledWith(kGreen);
  }
}

// The legacy read puts all its fields into one labelled message and loads a photo named after the
// holder, padding included.
TEST_F(IdentityReading, LegacyReadShowsItsFieldsAndTheHolderPhoto) {
  ShowOpen();
  // The library leaves the name padded with spaces; the photo carries them in its name.
  WriteFile(drives.drive('d') + "/陈模拟  .bmp", Plain(3, 5, kBlue));
  readerdouble::FillOutputs(true);
  readerdouble::On("QMT_ReadopenIDcard", [](const readerdouble::Call& c) {
    c.SetOut("name", G8("陈模拟  "));
    c.SetOut("sex", G8("男"));
    c.SetOut("nation", G8("汉"));
    c.SetOut("birthday", "19900101");
    c.SetOut("address", G8("思明区\t示例路1号"));
    c.SetOut("certNo", "350203199001010011");
    c.SetOut("company", G8("厦门市公安局"));
    c.SetOut("issueDate", "20150101-20350101");
    c.SetOut("error", "");
    return 0;
  });
  ASSERT_TRUE(host->Click(id::kReadIdDocumentLegacy));
  EXPECT_EQ(Messages(), std::vector<std::string>{
                            "发行机构：厦门市公安局\n有效期限：20150101-20350101\n证  件  号：350203199001010011\n"
                            "姓\t名：陈模拟  \n性\t别：男\n民\t族：汉\n生\t日：19900101\n地\t址：思明区\t示例路1号\n"
                            "错误信息："});
  const readerdouble::Call& call = LastCall();
  // The legacy read receives a lower-case "d:\", and the letter mapping ignores case, so the photo
  // is looked up in the same folder.
  EXPECT_EQ(call.args[0].text, "d:\\");
  // The outputs are written straight into the fields of the shared CardResult, so the passed
  // pointers equal those fields.
  const CardResult& r = TheCardResult();
  EXPECT_EQ(call["name"].pointer, r.name);
  EXPECT_EQ(call["nation"].pointer, r.nation);
  EXPECT_EQ(call["company"].pointer, r.company);
  EXPECT_EQ(call["issueDate"].pointer, r.issueDate);
  EXPECT_EQ(call["certNo"].pointer, r.certNo);
  EXPECT_EQ(call["error"].pointer, r.error);
  EXPECT_EQ(Frame().image, drives.drive('d') + "/陈模拟  .bmp");
  ExpectFrameFilledWith(kBlue);
}

TEST_F(IdentityReading, FailedLegacyReadStillShowsItsTextAndKeepsThePhoto) {
  ShowOpen();
  WriteFile(drives.drive('d') + "/A.bmp", Plain(2, 2, kGreen));
  readerdouble::On("QMT_ReadopenIDcard", [](const readerdouble::Call& c) {
    c.SetOut("name", "A");
    return 0;
  });
  // The first read writes only the name, so A.bmp supplies the frame.
  ASSERT_TRUE(host->Click(id::kReadIdDocumentLegacy));
  ExpectFrameFilledWith(kGreen);

  // An empty name: the path is "D:\.bmp", which does not exist.
  readerdouble::On("QMT_ReadopenIDcard", [](const readerdouble::Call& c) {
    c.SetOut("error", G8("无卡"));
    return -1;
  });
  host->ClearMessages();
  // The name written by the previous read is not kept, so every field shows empty. The non-zero
  // result still produces the full labelled message.
  ASSERT_TRUE(host->Click(id::kReadIdDocumentLegacy));
  EXPECT_EQ(Messages(), std::vector<std::string>{"发行机构：\n有效期限：\n证  件  号：\n姓\t名：\n性\t别：\n民\t族：\n"
                                                 "生\t日：\n地\t址：\n错误信息：无卡"});
  ExpectFrameFilledWith(kGreen);
}

// With full-width unterminated outputs, the error or text is read as exactly 1024 characters. On
// success the filled kind matches no known kind, so the default heading appears.
TEST_F(IdentityReading, OutputsLeftWithoutTerminatorAreReadWithinTheirWidths) {
  ShowOpen();
  // The library fills every output to its full width and ends none of them.
  readerdouble::FillOutputs(true);
  for (int result : {-1, 0}) {
    SCOPED_TRACE(result);
    readerdouble::On("rdx_IDCard_Read_New2018", [result](const readerdouble::Call&) { return result; });
    host->ClearMessages();
    ASSERT_TRUE(host->Click(id::kReadIdDocument));
    if (result != 0) {
      EXPECT_EQ(Messages(), std::vector<std::string>{std::string(1024, 'x')});
    } else {
      EXPECT_EQ(Messages(), (std::vector<std::string>{"无法判断哪种类型，按照二代身份证解析信息如下: ",
                                                      std::string(1024, 'x')}));
    }
  }
}

TEST_F(IdentityReading, ReadsWithoutTheirEntryCallNothing) {
  // Show leaves the reader closed, so both handlers are called directly instead of through their
  // disabled buttons. In this configuration neither one calls the library.
  Show("no_fzrdxclient");
  dialog->OnReadIdDocument();
  dialog->OnReadIdDocumentLegacy();
  EXPECT_TRUE(readerdouble::Calls().empty());
  EXPECT_EQ(Messages().back(), "读卡器动态库未提供此功能，操作未执行。");
}

// ---- against the simulator ----------------------------------------------------------

class IdentityOnSimulator : public testsupport::DialogFixture {
 protected:
  void SetUp() override { ShowOpenOnSimulator(); }
  // Clears earlier messages, so each press returns only its own messages, as UTF-8.
  std::vector<std::string> Press(int button) {
    host->ClearMessages();
    EXPECT_TRUE(host->Click(button));
    return host->MessagesUtf8();
  }
  std::uint32_t Corner() const {
    const platform::Image& p = host->Control(id::kPhoto).picture;
    // 0xDEAD stands for "no picture" and matches none of the expected corner colours.
    return p.pixels.empty() ? 0xDEADu : p.At(0, 0);
  }
  PrivateDrives drives;
};

// Each document kind the simulator offers gives its own heading and portrait, told apart by the
// colour of the top-left pixel.
TEST_F(IdentityOnSimulator, DocumentsOfEveryKindWithTheirPortraits) {
  std::vector<std::string> shown = Press(id::kReadIdDocument);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], "二代身份证信息如下: ");
  EXPECT_EQ(shown[1].rfind("姓名：陈模拟\n性别：男\n", 0), 0u) << shown[1];
  EXPECT_EQ(Corner(), 0xFAFAFAu);  // the resident card's portrait background
  struct stat st {};
  ASSERT_EQ(stat((drives.drive('d') + "/photo.bmp").c_str(), &st), 0);
  // The portrait file can be read and written only by its owner.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const std::vector<std::tuple<std::string, std::string, std::uint32_t>> kinds = {
      {"hk_macao_taiwan", "港澳台居民居住证信息如下: ", 0xC8DCFF},
      {"foreign", "外国人永久居留身份证信息如下: ", 0xFFFFFF},
      {"unknown", "无法判断哪种类型，按照二代身份证解析信息如下: ", 0xE6E6C8}};
  for (const auto& [card, heading, corner] : kinds) {
    // This deck key chooses which document the simulator presents.
    sim::TheDeck().Set("reader", "id_card", card);
    shown = Press(id::kReadIdDocument);
    ASSERT_EQ(shown.size(), 2u) << card;
    EXPECT_EQ(shown[0], heading);
    EXPECT_EQ(Corner(), corner) << card;
  }

  // The legacy read names the portrait after the holder.
  sim::TheDeck().Set("reader", "id_card", "hk_macao_taiwan");
  shown = Press(id::kReadIdDocumentLegacy);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "发行机构：厦门市公安局\n有效期限：20200101-20250101\n证  件  号：810000199202020044\n"
                      "姓\t名：黄样本\n性\t别：女\n民\t族：\n生\t日：19920202\n地\t址：香港特别行政区示例道8号\n错误信息：");
  // The frame's path is the holder's name in drive d.
  EXPECT_EQ(host->Control(id::kPhoto).image, drives.drive('d') + "/黄样本.bmp");
  EXPECT_EQ(Corner(), 0xC8DCFFu);

  // Nothing on the reader: the error alone, the frame unchanged.
  sim::TheDeck().Set("reader", "id_card", "");
  EXPECT_EQ(Press(id::kReadIdDocument), std::vector<std::string>{"未检测到身份证，请放置证件"});
  EXPECT_EQ(Corner(), 0xC8DCFFu);
}

// When a document has no portrait, the photo file from the previous read is removed, so the frame
// cannot load an old picture.
TEST_F(IdentityOnSimulator, DocumentWithoutPortraitLeavesNoOlderPhotoBehind) {
  ASSERT_EQ(Press(id::kReadIdDocument).size(), 2u);
  ASSERT_TRUE(fs::exists(drives.drive('d') + "/photo.bmp"));
  // Empties the resident card's photo in the deck.
  sim::TheDeck().Set("id_card resident", "photo", "");
  ASSERT_EQ(Press(id::kReadIdDocument).size(), 2u);
  EXPECT_FALSE(fs::exists(drives.drive('d') + "/photo.bmp"));
}

}  // namespace
