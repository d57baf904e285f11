/*
 * Decodes uncompressed BMP data into an Image whose pixels are 0xRRGGBB values, top row first, and
 * stretches images by nearest sampling. LoadBmp reads a whole file of bounded size and passes its
 * bytes to DecodeBmp. DecodeBmp checks the signature and headers, builds a palette for 1-, 4- and
 * 8-bit images or channel masks for 16- and 32-bit ones, and checks that all rows fit before
 * converting them. Run-length and other compressed formats, and sides beyond the limit, give no
 * image. Stretch takes, for each target pixel, the source pixel under its centre.
 */
#include "platform/bmp.h"

#include <bit>
#include <fstream>
#include <iterator>

namespace platform {
namespace {

// The file header is 14 bytes: the signature, then the pixel data's offset at byte 10; the info
// header's own size follows at byte 14.
constexpr size_t kFileHeader = 14;
// Compression values of the info header: plain pixels, three channel masks, and masks with alpha;
// any other value is refused.
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitfields = 3;
constexpr std::uint32_t kBiAlphaBitfields = 6;
// A file larger than the largest image this decoder accepts needs is not a photo.
constexpr std::uintmax_t kMaxFileSize = 80u << 20;

// Little-endian reads of 16 and 32 bits.
std::uint32_t U16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0] | p[1] << 8); }
std::uint32_t U32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// One colour channel described by a bit mask, scaled to 0..255. The channel's value is the
// masked pixel shifted down; its range runs from 0 to the shifted mask itself, which for a
// mask with gaps (0x0101) is not a power of two less one.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint64_t top = 0;  // the largest value the channel takes

  // For example mask 0x03E0 gives shift 5 and top 31.
  explicit Channel(std::uint32_t m) : mask(m) {
    if (m == 0) return;
    shift = std::countr_zero(m);
    top = m >> shift;
  }
  std::uint32_t Of(std::uint32_t pixel) const {
    if (top == 0) return 0;
    const std::uint64_t v = (pixel & mask) >> shift;
    // The value is scaled with rounding to the nearest step: a 5-bit value of 16 gives (16 × 255 +
    // 15) / 31 = 132.
    return static_cast<std::uint32_t>((v * 255u + top / 2) / top);
  }
};

}  // namespace

std::optional<Image> DecodeBmp(const std::uint8_t* data, size_t size) {
  if (data == nullptr || size < kFileHeader + 12 || data[0] != 'B' || data[1] != 'M') return std::nullopt;
  const std::uint64_t pixelOffset = U32(data + 10);
  const std::uint64_t headerSize = U32(data + 14);
  // A 12-byte core header or any header of 40 bytes or more is taken, and it must fit inside the
  // data.
  if ((headerSize != 12 && headerSize < 40) || kFileHeader + headerSize > size) return std::nullopt;
  const std::uint8_t* h = data + kFileHeader;

  std::int64_t width = 0, height = 0;
  std::uint32_t bpp = 0, compression = kBiRgb, colorsUsed = 0;
  size_t paletteEntry = 4;
  if (headerSize == 12) {
    width = U16(h + 4);
    // The core header's height is signed 16 bits, so a negative value still marks a top-down
    // image.
    height = static_cast<std::int16_t>(U16(h + 6));
    bpp = U16(h + 10);
    paletteEntry = 3;
  } else {
    width = static_cast<std::int32_t>(U32(h + 4));
    height = static_cast<std::int32_t>(U32(h + 8));
    bpp = U16(h + 14);
    compression = U32(h + 16);
    colorsUsed = U32(h + 32);
  }
  const bool topDown = height < 0;
  if (topDown) height = -height;
  if (width <= 0 || height <= 0 || width > kMaxBmpSide || height > kMaxBmpSide) return std::nullopt;

  // Masks of the direct-colour formats: inside a long header, or right after a short one.
  std::uint32_t masks[3] = {0, 0, 0};
  size_t afterHeader = kFileHeader + static_cast<size_t>(headerSize);
  if (compression == kBiBitfields || compression == kBiAlphaBitfields) {
    if (bpp != 16 && bpp != 32) return std::nullopt;
    const size_t at = kFileHeader + 40;
    if (at + 12 > size) return std::nullopt;
    for (int i = 0; i < 3; ++i) masks[i] = U32(data + at + 4 * static_cast<size_t>(i));
    // A 40-byte header has no room for the masks, so the palette position moves past 12 mask
    // bytes, or 16 when an alpha mask follows.
    if (headerSize == 40) afterHeader += compression == kBiAlphaBitfields ? 16 : 12;
  } else if (compression == kBiRgb) {
    if (bpp == 16) {
      // Plain 16-bit pixels are 5-5-5 and plain 32-bit pixels 8-8-8.
      masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    } else if (bpp == 32) {
      masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    }
  } else {
    return std::nullopt;  // run-length and embedded formats
  }
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return std::nullopt;

  std::vector<std::uint32_t> palette;
  if (bpp <= 8) {
    const std::uint32_t most = 1u << bpp;
    // For 4 bits, a count of 0 or of 20 both give 16 entries; a count of 5 reads five.
    const std::uint32_t count = colorsUsed == 0 || colorsUsed > most ? most : colorsUsed;
    if (afterHeader + static_cast<std::uint64_t>(count) * paletteEntry > size) return std::nullopt;
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint8_t* e = data + afterHeader + i * paletteEntry;
      // Entries are stored blue, green, red; a core header's entries have no fourth byte.
      palette.push_back(static_cast<std::uint32_t>(e[2]) << 16 | static_cast<std::uint32_t>(e[1]) << 8 | e[0]);
    }
  }

  // Every row is padded to four bytes; the last row's padding may be missing.
  const std::uint64_t rowBits = static_cast<std::uint64_t>(width) * bpp;
  // For example width 3 at 24 bits: 72 bits, a stride of 12 bytes, and a last row that needs only
  // 9.
  const std::uint64_t stride = (rowBits + 31) / 32 * 4;
  const std::uint64_t lastRow = (rowBits + 7) / 8;
  if (pixelOffset + stride * static_cast<std::uint64_t>(height - 1) + lastRow > size) return std::nullopt;

  const Channel red(masks[0]), green(masks[1]), blue(masks[2]);
  Image image;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (std::int64_t y = 0; y < height; ++y) {
    const std::int64_t fileRow = topDown ? y : height - 1 - y;
    const std::uint8_t* row = data + pixelOffset + stride * static_cast<std::uint64_t>(fileRow);
    std::uint32_t* out = image.pixels.data() + y * width;
    for (std::int64_t x = 0; x < width; ++x) {
      std::uint32_t pixel = 0;
      switch (bpp) {
        case 1:
        case 4:
        case 8: {
          const std::uint64_t bit = static_cast<std::uint64_t>(x) * bpp;
          // Pixels sit from the high bits down: at 4 bits, x = 1 takes bit 4 and shift 0, the low
          // nibble.
          const std::uint32_t shift = 8 - bpp - static_cast<std::uint32_t>(bit % 8);
          const std::uint32_t index = (row[bit / 8] >> shift) & ((1u << bpp) - 1);
          // An index past the palette shows black rather than reading beyond it.
          pixel = index < palette.size() ? palette[index] : 0;
          break;
        }
        case 24: {
          const std::uint8_t* p = row + x * 3;
          pixel = static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[0];
          break;
        }
        default: {
          const std::uint32_t raw = bpp == 16 ? U16(row + x * 2) : U32(row + x * 4);
          pixel = red.Of(raw) << 16 | green.Of(raw) << 8 | blue.Of(raw);
          break;
        }
      }
      out[x] = pixel;
    }
  }
  return image;
}

std::optional<Image> LoadBmp(const std::string& path) {
  if (path.empty()) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(0, std::ios::end);
  const std::streamoff length = in.tellg();
  // Empty files and files over 80 MiB are refused before any allocation.
  if (length <= 0 || static_cast<std::uintmax_t>(length) > kMaxFileSize) return std::nullopt;
  in.seekg(0, std::ios::beg);
  std::vector<std::uint8_t> bytes(static_cast<size_t>(length));
  if (!in.read(reinterpret_cast<char*>(bytes.data()), length)) return std::nullopt;
  return DecodeBmp(bytes.data(), bytes.size());
}

Image Stretch(const Image& source, int width, int height) {
  Image out;
  if (width <= 0 || height <= 0 || source.width <= 0 || source.height <= 0) return out;
  out.width = width;
  out.height = height;
  out.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    // The source pixel under the centre of the target pixel.
    const int sy = static_cast<int>((2 * static_cast<std::int64_t>(y) + 1) * source.height / (2 * static_cast<std::int64_t>(height)));
    for (int x = 0; x < width; ++x) {
      const int sx = static_cast<int>((2 * static_cast<std::int64_t>(x) + 1) * source.width / (2 * static_cast<std::int64_t>(width)));
      out.pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = source.At(sx, sy);
    }
  }
  return out;
}

}  // namespace platform
