#pragma once
// Platform read and write: the byte-level write and read of the serial and
// vendor-driver transports, and the envelope they share with the device pipe service.
//
// On platform classes 0, 1 and 2 these are the plain file write and read of the byte-stream
// facility. On class 255 the handle is a pipe to a relaying peer and every call becomes a
// request and an answer in the envelope: tag byte, 32-bit big-endian length, payload.
// (There is no "overlapped" argument on Linux; see platform/byte_stream.h.)

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/os_handle.h"

namespace devicelink {

inline constexpr std::uint8_t kEnvelopeWriteRequest = 0xD0;
inline constexpr std::uint8_t kEnvelopeWriteAnswer = 0xD1;
inline constexpr std::uint8_t kEnvelopeReadRequest = 0xB0;
inline constexpr std::uint8_t kEnvelopeFailure = 0xB2;
inline constexpr std::size_t kEnvelopeHeaderSize = 5;         // tag + 32-bit length
inline constexpr std::size_t kEnvelopeReadRequestSize = 20;   // header + 15 zero bytes
inline constexpr std::size_t kEnvelopeWriteAnswerLimit = 65536;

// ---- Envelope answers (shared with the device pipe service) ----
//
// Every answer a peer sends is read with one read and judged here, so that the platform
// wrappers and the pipe service agree on what a usable answer is.

// One answer as it arrived: the tag, the length field, and the payload bytes actually
// received after the header (never the zero padding of the read buffer).
struct EnvelopeAnswer {
  std::uint8_t tag = 0;
  std::uint32_t length = 0;
  std::span<const std::uint8_t> payload;
};

// One read of at most `storage.size()` bytes into `storage`. Fails when the read fails, when
// the peer has closed the stream (no bytes) and when fewer bytes than the 5-byte header
// arrive: an answer that never came is not an empty answer.
bool ReadEnvelopeAnswer(platform::OsHandle handle, std::span<std::uint8_t> storage,
                        EnvelopeAnswer& answer);

// The failure answer: B2 00 00 00 01.
bool IsEnvelopeFailure(const EnvelopeAnswer& answer);

// A one-byte answer: `tag` 00 00 00 01 and the payload byte itself (which must have
// arrived). Gives that byte in `*value`.
bool IsOneByteAnswer(const EnvelopeAnswer& answer, std::uint8_t tag, std::uint8_t* value);

// A data answer to a request for at most `capacity` bytes: one read of at most capacity + 5
// bytes; the failure answer fails; otherwise the length field, bounded by `capacity` and by
// the payload bytes received, gives the bytes copied to `out` and `*got`. The tag is not
// looked at.
bool ReadEnvelopeData(platform::OsHandle handle, void* out, std::uint32_t capacity,
                      std::uint32_t* got);

// The answer of a peer at the end of a named pipe (the device pipe service), read through the
// named-pipe facility within `limitMs` on the state's clock: reads until the 5-byte header
// and the whole payload it announces have arrived, so that a long answer delivered in pieces
// is taken whole. Payload bytes beyond `storage` are read and dropped, so that the next answer
// starts in step. Fails on a read error, when the time runs out, and on end of stream before
// the whole answer.
bool ReadWholeEnvelope(platform::OsHandle pipe, std::span<std::uint8_t> storage,
                       std::uint32_t limitMs, EnvelopeAnswer& answer);

// Writes a 5-byte header: `tag`, then `length` big-endian. Inline, as the relaying service
// writes the same envelopes without linking the library.
inline void PutEnvelopeHeader(std::uint8_t* out, std::uint8_t tag, std::uint32_t length) noexcept {
  out[0] = tag;
  for (int i = 0; i < 4; ++i) out[1 + i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
}

// Writes `count` bytes. Class 255: one write of D0, count (big-endian), data; then one answer
// of at most 65536 bytes, which must begin D1 00 00 00 01 01; `*written` is not set there.
// No answer, or one shorter than that, fails.
bool PlatformWrite(platform::OsHandle handle, const void* data, std::uint32_t count,
                   std::uint32_t* written);

// Reads at most `count` bytes. Class 255: one write of the 20-byte request (B0, count
// big-endian, 15 zero bytes), then the data answer as `ReadEnvelopeData` reads it: end of
// stream, an answer shorter than the header and the failure answer fail.
bool PlatformRead(platform::OsHandle handle, void* buffer, std::uint32_t count,
                  std::uint32_t* read);

}  // namespace devicelink
