// The BMP decoder and the photo frame's scaling, on any file.

#include <fuzzer/FuzzedDataProvider.h>

#include "platform/bmp.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The input is the file itself (it sits in a heap block of exactly its size); the scaled
  // size comes from its first two bytes, which a file's "BM" occupies anyway.
  const auto image = platform::DecodeBmp(data, size);
  if (!image) return 0;
  FUZZ_CHECK(image->width > 0 && image->width <= platform::kMaxBmpSide);
  FUZZ_CHECK(image->height > 0 && image->height <= platform::kMaxBmpSide);
  FUZZ_CHECK(image->pixels.size() ==
             static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height));
  for (std::uint32_t pixel : image->pixels) FUZZ_CHECK(pixel <= 0xFFFFFF);
  // Scaled to its own size, the image stays as it is.
  const platform::Image same = platform::Stretch(*image, image->width, image->height);
  FUZZ_CHECK(same.pixels == image->pixels);
  const int width = size > 0 ? data[0] % 97 : 1;
  const int height = size > 1 ? data[1] % 131 : 1;
  const platform::Image scaled = platform::Stretch(*image, width, height);
  if (width > 0 && height > 0) {
    FUZZ_CHECK(scaled.width == width && scaled.height == height);
    FUZZ_CHECK(scaled.pixels.size() == static_cast<std::size_t>(width * height));
  } else {
    FUZZ_CHECK(scaled.pixels.empty());
  }
  return 0;
}
