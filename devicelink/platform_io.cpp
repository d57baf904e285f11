#include "devicelink/platform_io.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "devicelink/device_link.h"
#include "devicelink/state.h"

namespace devicelink {
namespace {

void PutBigEndian32(std::uint8_t* out, std::uint32_t value) {
  out[0] = static_cast<std::uint8_t>(value >> 24);
  out[1] = static_cast<std::uint8_t>(value >> 16);
  out[2] = static_cast<std::uint8_t>(value >> 8);
  out[3] = static_cast<std::uint8_t>(value);
}

std::uint32_t GetBigEndian32(const std::uint8_t* in) {
  return (std::uint32_t{in[0]} << 24) | (std::uint32_t{in[1]} << 16) |
         (std::uint32_t{in[2]} << 8) | std::uint32_t{in[3]};
}

constexpr std::uint8_t kFailureAnswer[5] = {kEnvelopeFailure, 0x00, 0x00, 0x00, 0x01};
constexpr std::uint8_t kWriteAnswerOk[6] = {kEnvelopeWriteAnswer, 0x00, 0x00, 0x00, 0x01, 0x01};

}  // namespace

bool PlatformWrite(platform::OsHandle handle, const void* data, std::uint32_t count,
                   std::uint32_t* written) {
  platform::ByteStream& io = *GetState().platform.byteStream;
  if (PlatformClass() != kPlatformClassOther) return io.Write(handle, data, count, written);

  try {
    if (count > UINT32_MAX - kEnvelopeHeaderSize) return false;
    std::vector<std::uint8_t> request(kEnvelopeHeaderSize + count);
    request[0] = kEnvelopeWriteRequest;
    PutBigEndian32(&request[1], count);
    if (count != 0) std::memcpy(&request[kEnvelopeHeaderSize], data, count);
    std::uint32_t sent = 0;
    if (!io.Write(handle, request.data(), static_cast<std::uint32_t>(request.size()), &sent)) {
      return false;
    }

    std::vector<std::uint8_t> answer(kEnvelopeWriteAnswerLimit, 0);
    std::uint32_t received = 0;
    if (!io.Read(handle, answer.data(), static_cast<std::uint32_t>(answer.size()), &received)) {
      return false;
    }
    return received >= sizeof kWriteAnswerOk &&
           std::memcmp(answer.data(), kWriteAnswerOk, sizeof kWriteAnswerOk) == 0;
  } catch (...) {  // no memory for the envelope
    return false;
  }
}

bool PlatformRead(platform::OsHandle handle, void* buffer, std::uint32_t count,
                  std::uint32_t* read) {
  platform::ByteStream& io = *GetState().platform.byteStream;
  if (PlatformClass() != kPlatformClassOther) return io.Read(handle, buffer, count, read);

  try {
    if (count > UINT32_MAX - kEnvelopeHeaderSize) return false;
    std::uint8_t request[kEnvelopeReadRequestSize] = {};
    request[0] = kEnvelopeReadRequest;
    PutBigEndian32(&request[1], count);
    std::uint32_t sent = 0;
    if (!io.Write(handle, request, sizeof request, &sent)) return false;

    std::vector<std::uint8_t> answer(kEnvelopeHeaderSize + count, 0);
    std::uint32_t received = 0;
    if (!io.Read(handle, answer.data(), static_cast<std::uint32_t>(answer.size()), &received)) {
      return false;
    }
    if (std::memcmp(answer.data(), kFailureAnswer, sizeof kFailureAnswer) == 0) return false;

    // The length field, never more than asked for, and never more than what arrived: the
    // zero padding of the answer buffer is not passed off as data.
    const std::uint32_t payload = received > kEnvelopeHeaderSize
                                      ? received - static_cast<std::uint32_t>(kEnvelopeHeaderSize)
                                      : 0;
    const std::uint32_t length = std::min({GetBigEndian32(&answer[1]), count, payload});
    if (length != 0) std::memcpy(buffer, &answer[kEnvelopeHeaderSize], length);
    if (read != nullptr) *read = length;
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace devicelink
