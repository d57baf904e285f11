// The request block layout and the interface path form shared by every SCSI facility.

#include "platform/scsi.h"

#include <cstring>

#include "platform/ascii.h"

namespace platform {
namespace {

// The byte at `at` is the low one: bytes 0x2C, 0x00 give 44, the header's own length.
std::uint16_t Get16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// Four bytes, least significant first. Each byte is cast to 32 bits before its shift, so the top
// byte shifted by 24 stays in unsigned arithmetic.
std::uint32_t Get32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

void Put16(std::span<std::uint8_t> b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void Put32(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

// Reads each field at its fixed offset, skips the padding bytes 9 to 11 and copies all 16 CDB
// bytes, whatever CdbLength says. The Length field is taken as stored, not checked against 44.
bool DecodePassThroughHeader(std::span<const std::uint8_t> b, PassThroughHeader& h) {
  if (b.size() < PassThroughHeader::kSize) return false;
  h.length = Get16(b, 0);
  h.scsiStatus = b[2];
  h.pathId = b[3];
  h.targetId = b[4];
  h.lun = b[5];
  h.cdbLength = b[6];
  h.senseInfoLength = b[7];
  h.dataIn = b[8];
  h.dataTransferLength = Get32(b, 12);
  h.timeOutValue = Get32(b, 16);
  h.dataBufferOffset = Get32(b, 20);
  h.senseInfoOffset = Get32(b, 24);
  std::memcpy(h.cdb, b.data() + 28, sizeof h.cdb);
  return true;
}

void EncodePassThroughHeader(const PassThroughHeader& h, std::span<std::uint8_t> b) {
  // Zeroing first leaves the padding bytes 9 to 11 defined in the block.
  std::memset(b.data(), 0, PassThroughHeader::kSize);
  Put16(b, 0, h.length);
  b[2] = h.scsiStatus;
  b[3] = h.pathId;
  b[4] = h.targetId;
  b[5] = h.lun;
  b[6] = h.cdbLength;
  b[7] = h.senseInfoLength;
  b[8] = h.dataIn;
  Put32(b, 12, h.dataTransferLength);
  Put32(b, 16, h.timeOutValue);
  Put32(b, 20, h.dataBufferOffset);
  Put32(b, 24, h.senseInfoOffset);
  std::memcpy(b.data() + 28, h.cdb, sizeof h.cdb);
}

// Checks and locates the areas in one pass, in place. Example: a 588-byte block with 32 sense
// bytes at 44 and 512 data bytes at 76 passes, since 76 + 512 = 588.
bool LayOutPassThrough(std::span<std::uint8_t> block, bool direct, PassThroughLayout& layout) {
  PassThroughHeader& h = layout.header;
  if (!DecodePassThroughHeader(block, h)) return false;
  if (h.cdbLength == 0 || h.cdbLength > sizeof h.cdb) return false;
  // 64-bit sums cannot wrap for 32-bit offsets and lengths. An area must also start at or after
  // the 44-byte header.
  const auto inside = [&](std::uint64_t offset, std::uint64_t length) {
    return offset >= PassThroughHeader::kSize && offset + length <= block.size();
  };
  if (h.senseInfoLength != 0 && !inside(h.senseInfoOffset, h.senseInfoLength)) return false;
  layout.sense = h.senseInfoLength == 0 ? std::span<std::uint8_t>()
                                        : block.subspan(h.senseInfoOffset, h.senseInfoLength);
  // Cleared so that a reused layout keeps no span from an earlier block. A direct request leaves
  // it empty, because its data travel beside the block and are not checked here.
  layout.data = {};
  if (!direct && h.dataTransferLength != 0) {
    if (!inside(h.dataBufferOffset, h.dataTransferLength)) return false;
    layout.data = block.subspan(h.dataBufferOffset, h.dataTransferLength);
  }
  return true;
}

bool SplitInterfacePath(std::string_view path, std::string& instance, std::string& interfaceClass) {
  constexpr std::string_view kPrefix = "\\\\?\\";
  // The prefix is the four characters \\?\.
  if (path.substr(0, kPrefix.size()) != kPrefix) return false;
  const std::string_view rest = path.substr(kPrefix.size());
  const std::size_t mark = rest.rfind("#{");
  if (mark == std::string_view::npos || mark == 0 || rest.back() != '}') return false;
  instance.clear();
  for (char c : rest.substr(0, mark)) instance += AsciiUpper(c);
  interfaceClass.clear();
  for (char c : rest.substr(mark + 1)) interfaceClass += AsciiLower(c);
  return true;
}

std::string InterfaceForm(std::string_view instance) {
  std::string form;
  form.reserve(instance.size());
  // "USBSTOR\Disk&Ven_X\1&0" becomes "USBSTOR#DISK&VEN_X#1&0", matching the instance part that
  // SplitInterfacePath returns.
  for (char c : instance) form += c == '\\' ? '#' : AsciiUpper(c);
  return form;
}

}  // namespace platform
