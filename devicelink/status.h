#pragma once
// Status values that DeviceLink produces on its own (the exchange and the transports).
// A DeviceExchange result is 32 bits wide; reader status words occupy the low 16 bits.

#include <cstdint>

namespace devicelink {

// --- reader status words the library itself tests ---
inline constexpr std::uint32_t kStatusSuccess = 0x9000;
inline constexpr std::uint32_t kStatusWarning6200 = 0x6200;  // accepted by the kind-1 setting read
inline constexpr std::uint32_t kStatusNoDiagnosis6F00 = 0x6F00;  // ditto

// --- exchange and target selection ---
// Null or all-ones handle, kind 7 or outside 1..14, an exception inside a transport
// (DeviceExchange); serial kind 2: no or faulty answer frame, port settings failure.
// Also the exchange result of a transport that is not built yet.
inline constexpr std::uint32_t kStatusFailure = 0xFFFF;
// Kind 4: the mass-storage response is longer than 255 bytes.
inline constexpr std::uint32_t kStatusMassStorageTooLong = 0xFFFC;
// No valid answer (serial kinds 2 and 10, network kinds, HID kind 5 after 180 s).
inline constexpr std::uint32_t kStatusNoValidAnswer = 0x6FF0;
// HID kinds 6 and 11: writing the command reports failed.
inline constexpr std::uint32_t kStatusHidWriteFailed = 0x6FF1;
// HID kinds 6 and 11: no input report within the read time limit.
inline constexpr std::uint32_t kStatusHidReadTimeout = 0x6FF2;
// Serial: unsupported rate code (kind 2); command length 0 or above 512 (kind 10).
inline constexpr std::uint32_t kStatusWrongParameter = 0x6A86;
// PC/SC: the card's answer is shorter than two bytes.
inline constexpr std::uint32_t kStatusPcscShortAnswer = 0x9999;
// HID kind 5.
inline constexpr std::uint32_t kStatusHidCapsFailed = 0xFFF1;
inline constexpr std::uint32_t kStatusHidFeatureSendFailed = 0xFFF4;
inline constexpr std::uint32_t kStatusHidFeatureReadFailed = 0xFFF5;
inline constexpr std::uint32_t kStatusHidShortAnswer = 0xFFF8;
// HID kind 6: a chunk announced another one but carried less than a full report's data, so
// the joined answer would have a gap of bytes that never arrived (and a made-up status word).
// The rest of the answer is still read from the reader.
inline constexpr std::uint32_t kStatusHidAnswerGap = 0xFFF9;
// Serial kind 10 with target 2: no start byte received.
inline constexpr std::uint32_t kStatusNoStartByte = 0xC001;

// --- mass storage ---
inline constexpr std::uint32_t kStatusReaderBusy = 0xFFFE;       // busy through all sends
inline constexpr std::uint32_t kStatusAnswerNotReady = 0xFFFD;   // not ready after the receives
inline constexpr std::uint32_t kStatusReaderError = 0x6FFD;      // sense CA/CC, no data, too short

// --- vendor driver, kind 9 ---
inline constexpr std::uint32_t kStatusResetFailed = 0x5100;
inline constexpr std::uint32_t kStatusReaderRestarted = 0x5151;  // the handle has been released
inline constexpr std::uint32_t kStatusReaderRefused = 0x5152;

// --- our own ---
// The answer does not fit into the caller's response buffer. Nothing is copied past the end
// of the buffer; the content of the buffer and of the length byte is unspecified, as after
// every failure value. No reader answers 0xFFFB on its own.
inline constexpr std::uint32_t kStatusResponseTooLarge = 0xFFFB;

}  // namespace devicelink
