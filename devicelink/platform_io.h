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

#include "platform/os_handle.h"

namespace devicelink {

inline constexpr std::uint8_t kEnvelopeWriteRequest = 0xD0;
inline constexpr std::uint8_t kEnvelopeWriteAnswer = 0xD1;
inline constexpr std::uint8_t kEnvelopeReadRequest = 0xB0;
inline constexpr std::uint8_t kEnvelopeFailure = 0xB2;
inline constexpr std::size_t kEnvelopeHeaderSize = 5;         // tag + 32-bit length
inline constexpr std::size_t kEnvelopeReadRequestSize = 20;   // header + 15 zero bytes
inline constexpr std::size_t kEnvelopeWriteAnswerLimit = 65536;

// Writes `count` bytes. Class 255: one write of D0, count (big-endian), data; then one answer
// of at most 65536 bytes, which must begin D1 00 00 00 01 01; `*written` is not set there.
bool PlatformWrite(platform::OsHandle handle, const void* data, std::uint32_t count,
                   std::uint32_t* written);

// Reads at most `count` bytes. Class 255: one write of the 20-byte request (B0, count
// big-endian, 15 zero bytes); one answer of at most count + 5 bytes; an answer beginning
// B2 00 00 00 01 fails; otherwise its length field, bounded by `count` and by the payload
// bytes actually received, gives the bytes copied from offset 5 and `*read`.
bool PlatformRead(platform::OsHandle handle, void* buffer, std::uint32_t count,
                  std::uint32_t* read);

}  // namespace devicelink
