/*
 * Frames messages as envelopes: a tag byte, then a 32-bit big-endian length at offset 1, then the
 * payload. ReadEnvelopeAnswer takes what a single byte-stream read brings, while ReadWholeEnvelope
 * keeps reading the named pipe under one deadline until the header and the announced payload are
 * in. PlatformWrite and PlatformRead go straight to the byte stream except on kPlatformClassOther.
 * There a write is wrapped in a write-request envelope and must be confirmed by a one-byte answer,
 * and a read sends a read request and unpacks the data envelope that comes back.
 */
#include "devicelink/platform_io.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "devicelink/device_link.h"
#include "devicelink/state.h"

namespace devicelink {
namespace {

// Most significant byte first: 0x00000102 becomes 00 00 01 02.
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

}  // namespace

// The payload span points into storage, so storage must outlive answer. A payload longer than
// storage can hold is cut short, but answer.length still holds the announced value.
bool ReadEnvelopeAnswer(platform::OsHandle handle, std::span<std::uint8_t> storage,
                        EnvelopeAnswer& answer) {
  // The size is passed to Read as a 32-bit count, so storage larger than that is refused rather
  // than truncated.
  if (storage.size() < kEnvelopeHeaderSize || storage.size() > UINT32_MAX) return false;
  std::uint32_t received = 0;
  if (!GetState().platform.byteStream->Read(handle, storage.data(),
                                            static_cast<std::uint32_t>(storage.size()),
                                            &received)) {
    return false;
  }
  // Rejects a read that reports more bytes than were asked for, which would put the payload span
  // past storage.
  if (received < kEnvelopeHeaderSize || received > storage.size()) return false;
  answer.tag = storage[0];
  answer.length = GetBigEndian32(&storage[1]);
  answer.payload = std::span<const std::uint8_t>(storage.data() + kEnvelopeHeaderSize,
                                                 received - kEnvelopeHeaderSize);
  return true;
}

bool IsEnvelopeFailure(const EnvelopeAnswer& answer) {
  // Only the tag and a length of exactly 1 decide failure; the payload byte is not looked at.
  return answer.tag == kEnvelopeFailure && answer.length == 1;
}

bool IsOneByteAnswer(const EnvelopeAnswer& answer, std::uint8_t tag, std::uint8_t* value) {
  // An announced length of 1 with no byte actually received is rejected, so *value is only set
  // from a real byte.
  if (answer.tag != tag || answer.length != 1 || answer.payload.empty()) return false;
  if (value != nullptr) *value = answer.payload[0];
  return true;
}

bool ReadEnvelopeData(platform::OsHandle handle, void* out, std::uint32_t capacity,
                      std::uint32_t* got) {
  // Header plus capacity must still fit the 32-bit size check in ReadEnvelopeAnswer.
  if (capacity > UINT32_MAX - kEnvelopeHeaderSize) return false;
  std::vector<std::uint8_t> storage(kEnvelopeHeaderSize + capacity, 0);
  EnvelopeAnswer answer;
  if (!ReadEnvelopeAnswer(handle, storage, answer) || IsEnvelopeFailure(answer)) return false;
  // The length field, never more than asked for, and never more than what arrived.
  const std::size_t length = std::min<std::size_t>(
      {std::size_t{answer.length}, std::size_t{capacity}, answer.payload.size()});
  if (length != 0) std::memcpy(out, answer.payload.data(), length);
  if (got != nullptr) *got = static_cast<std::uint32_t>(length);
  return true;
}

bool ReadWholeEnvelope(platform::OsHandle pipe, std::span<std::uint8_t> storage,
                       std::uint32_t limitMs, EnvelopeAnswer& answer) {
  if (storage.size() < kEnvelopeHeaderSize || storage.size() > UINT32_MAX) return false;
  platform::NamedPipe& pipes = *GetState().platform.namedPipe;
  platform::Clock& clock = *GetState().platform.clock;
  // One deadline for every read, so limitMs bounds the whole answer, not each piece.
  const std::uint64_t deadline = clock.NowMs() + limitMs;

  // One read of at most `count` bytes within the time that is left; end of stream fails.
  const auto readSome = [&](std::uint8_t* into, std::size_t count, std::size_t* got) {
    const std::uint64_t now = clock.NowMs();
    if (now > deadline) return false;
    std::uint32_t n = 0;
    const auto ask = static_cast<std::uint32_t>(count);
    if (pipes.Read(pipe, into, ask, &n, static_cast<std::uint32_t>(deadline - now)) !=
            platform::PipeIo::kOk ||
        n == 0 || n > ask) {
      return false;
    }
    *got = n;
    return true;
  };

  // Header first, then no more than the payload it announces: the next answer stays unread.
  std::size_t have = 0;
  std::uint64_t total = kEnvelopeHeaderSize;
  // The target starts at the header size and grows to header plus announced length once the header
  // is in, capped by storage. With 260 bytes of storage and length 1, reading stops at 6 bytes;
  // with length 1000, it stops at 260.
  while (have < std::min<std::uint64_t>(total, storage.size())) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(total, storage.size()));
    std::size_t got = 0;
    if (!readSome(storage.data() + have, want - have, &got)) return false;
    // True only for the read that completes the header, so the length is taken exactly once.
    const bool headerNowIn = have < kEnvelopeHeaderSize && have + got >= kEnvelopeHeaderSize;
    have += got;
    if (headerNowIn) total = kEnvelopeHeaderSize + std::uint64_t{GetBigEndian32(&storage[1])};
  }
  std::uint8_t scratch[4096];
  // Payload beyond storage is read and dropped so the pipe stays in step for the next answer. In
  // the example above, 745 bytes are dropped.
  for (std::uint64_t excess = total - have; excess != 0;) {
    std::size_t got = 0;
    if (!readSome(scratch, static_cast<std::size_t>(std::min<std::uint64_t>(excess, sizeof scratch)),
                  &got)) {
      return false;
    }
    excess -= got;
  }
  answer.tag = storage[0];
  answer.length = GetBigEndian32(&storage[1]);
  answer.payload = std::span<const std::uint8_t>(storage.data() + kEnvelopeHeaderSize,
                                                 have - kEnvelopeHeaderSize);
  return true;
}

bool PlatformWrite(platform::OsHandle handle, const void* data, std::uint32_t count,
                   std::uint32_t* written) {
  platform::ByteStream& io = *GetState().platform.byteStream;
  // Classes other than kPlatformClassOther write directly, without envelopes.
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

    // The write counts as done only if the answer is kEnvelopeWriteAnswer carrying the byte 1.
    std::vector<std::uint8_t> storage(kEnvelopeWriteAnswerLimit, 0);
    EnvelopeAnswer answer;
    std::uint8_t accepted = 0;
    return ReadEnvelopeAnswer(handle, storage, answer) &&
           IsOneByteAnswer(answer, kEnvelopeWriteAnswer, &accepted) && accepted == 1;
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
    // The request announces the count wanted; ReadEnvelopeData then copies at most that many
    // bytes.
    std::uint8_t request[kEnvelopeReadRequestSize] = {};
    request[0] = kEnvelopeReadRequest;
    PutBigEndian32(&request[1], count);
    std::uint32_t sent = 0;
    if (!io.Write(handle, request, sizeof request, &sent)) return false;
    return ReadEnvelopeData(handle, buffer, count, read);
  } catch (...) {
    return false;
  }
}

}  // namespace devicelink
