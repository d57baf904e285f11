#pragma once
// A small decoder for Windows bitmap files (BMP) and the nearest-neighbour scaling the
// photo frame uses. Decoding checks every size and offset against the data it was given
// and never reads past it: a truncated or corrupt file is refused, not guessed at.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Pixels as 0x00RRGGBB, rows top to bottom, `width` pixels each.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;

  std::uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
};

// Largest width or height accepted; larger claims are treated as corrupt.
constexpr int kMaxBmpSide = 4096;

// Decodes a BMP held in memory. Understood: info headers of 40 bytes and longer (and the
// 12-byte core header), 1-, 4- and 8-bit paletted, 16- and 32-bit with or without
// bit-field masks, 24-bit; bottom-up and top-down rows. Compressed formats are refused.
std::optional<Image> DecodeBmp(const std::uint8_t* data, size_t size);

// Reads and decodes the file at a file-system path; nothing when it is missing,
// unreadable or not a BMP this decoder understands.
std::optional<Image> LoadBmp(const std::string& path);

// Scales to exactly width x height (each axis on its own, the aspect ratio is not kept),
// taking for every target pixel the source pixel it falls on. Empty for a size of 0.
Image Stretch(const Image& source, int width, int height);

}  // namespace platform
