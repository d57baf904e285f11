// The hexadecimal text conversion of the memory-card dialogs, both ways.

#include <cstring>
#include <memory>
#include <string>

#include "app/reader_demo_dlg.h"
#include "tests/fuzz/fuzz_support.h"

using readerdemo::ReaderDemoDlg;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  // Any text, any size (also negative or larger than the text): the bytes are always there.
  const int textSize = in.ConsumeIntegralInRange(-4, 80);
  const std::string text = in.ConsumeRandomLengthString(100);
  {
    std::unique_ptr<unsigned char[]> bytes(ReaderDemoDlg::HexToBytes(text.c_str(), textSize));
    FUZZ_CHECK(bytes != nullptr);
    const int count = textSize > 0 ? textSize / 2 : 0;
    for (int k = 0; k < count; ++k) static_cast<void>(bytes[static_cast<std::size_t>(k)]);
  }
  {
    std::unique_ptr<unsigned char[]> bytes(ReaderDemoDlg::HexToBytes(nullptr, textSize));
    FUZZ_CHECK(bytes != nullptr);
  }

  // Bytes to text after a prefix, in a buffer of exactly the room the caller gives; the text
  // reads back to the same bytes.
  const std::string prefix = in.ConsumeRandomLengthString(8);
  const fuzz::Bytes raw = in.ConsumeRemainingBytes<std::uint8_t>();
  const std::size_t prefixLength = std::strlen(prefix.c_str());
  const auto count = static_cast<int>(raw.size());
  fuzz::ExactBuffer out(prefixLength + 2 * raw.size() + 1);
  std::memcpy(out.data(), prefix.c_str(), prefixLength + 1);
  ReaderDemoDlg::BytesToHex(raw.data(), reinterpret_cast<char*>(out.data()), count);
  const char* hex = reinterpret_cast<const char*>(out.data()) + prefixLength;
  FUZZ_CHECK(std::strlen(hex) == 2 * raw.size());
  for (std::size_t i = 0; i < 2 * raw.size(); ++i) {
    FUZZ_CHECK((hex[i] >= '0' && hex[i] <= '9') || (hex[i] >= 'A' && hex[i] <= 'F'));
  }
  std::unique_ptr<unsigned char[]> back(ReaderDemoDlg::HexToBytes(hex, 2 * count));
  FUZZ_CHECK(raw.empty() || std::memcmp(back.get(), raw.data(), raw.size()) == 0);
  return 0;
}
