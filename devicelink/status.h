#pragma once
// Status values that DeviceLink produces on its own (the exchange and the transports), as
// the C header devicelink/devicelink.h defines them.
// A DeviceExchange result is 32 bits wide; reader status words occupy the low 16 bits.

#include <cstdint>

#include "devicelink/devicelink.h"

namespace devicelink {

// --- reader status words the library itself tests ---
inline constexpr std::uint32_t kStatusSuccess = DEVICELINK_STATUS_SUCCESS;
inline constexpr std::uint32_t kStatusWarning6200 = 0x6200;  // accepted by the kind-1 setting read
inline constexpr std::uint32_t kStatusNoDiagnosis6F00 = 0x6F00;  // ditto

// --- exchange and target selection ---
// Null or all-ones handle, kind 7 or outside 1..14, an exception inside a transport
// (DeviceExchange); serial kind 2: no or faulty answer frame, port settings failure.
// Also the exchange result of a transport that is not built yet.
inline constexpr std::uint32_t kStatusFailure = DEVICELINK_STATUS_FAILURE;
// Kind 4: the mass-storage response is longer than 255 bytes.
inline constexpr std::uint32_t kStatusMassStorageTooLong = DEVICELINK_STATUS_MASS_STORAGE_TOO_LONG;
// No valid answer (serial kinds 2 and 10, network kinds, HID kind 5 after 180 s).
inline constexpr std::uint32_t kStatusNoValidAnswer = DEVICELINK_STATUS_NO_VALID_ANSWER;
// HID kinds 6 and 11: writing the command reports failed.
inline constexpr std::uint32_t kStatusHidWriteFailed = DEVICELINK_STATUS_HID_WRITE_FAILED;
// HID kinds 6 and 11: no input report within the read time limit.
inline constexpr std::uint32_t kStatusHidReadTimeout = DEVICELINK_STATUS_HID_READ_TIMEOUT;
// Serial: unsupported rate code (kind 2); command length 0 or above 512 (kind 10).
inline constexpr std::uint32_t kStatusWrongParameter = DEVICELINK_STATUS_WRONG_PARAMETER;
// PC/SC: the card's answer is shorter than two bytes.
inline constexpr std::uint32_t kStatusPcscShortAnswer = DEVICELINK_STATUS_PCSC_SHORT_ANSWER;
// HID kind 5.
inline constexpr std::uint32_t kStatusHidCapsFailed = DEVICELINK_STATUS_HID_CAPS_FAILED;
inline constexpr std::uint32_t kStatusHidFeatureSendFailed = DEVICELINK_STATUS_HID_FEATURE_SEND_FAILED;
inline constexpr std::uint32_t kStatusHidFeatureReadFailed = DEVICELINK_STATUS_HID_FEATURE_READ_FAILED;
inline constexpr std::uint32_t kStatusHidShortAnswer = DEVICELINK_STATUS_HID_SHORT_ANSWER;
// HID kind 6: a chunk announced another one but carried less than a full report's data, so
// the joined answer would have a gap of bytes that never arrived (and a made-up status word).
// The rest of the answer is still read from the reader.
inline constexpr std::uint32_t kStatusHidAnswerGap = DEVICELINK_STATUS_HID_ANSWER_GAP;
// Serial kind 10 with target 2: no start byte received.
inline constexpr std::uint32_t kStatusNoStartByte = DEVICELINK_STATUS_NO_START_BYTE;

// --- mass storage ---
inline constexpr std::uint32_t kStatusReaderBusy = DEVICELINK_STATUS_READER_BUSY;       // busy through all sends
inline constexpr std::uint32_t kStatusAnswerNotReady = DEVICELINK_STATUS_ANSWER_NOT_READY;   // not ready after the receives
inline constexpr std::uint32_t kStatusReaderError = DEVICELINK_STATUS_READER_ERROR;      // sense CA/CC, no data, too short

// --- vendor driver, kind 9 ---
inline constexpr std::uint32_t kStatusResetFailed = DEVICELINK_STATUS_RESET_FAILED;
inline constexpr std::uint32_t kStatusReaderRestarted = DEVICELINK_STATUS_READER_RESTARTED;  // the handle has been released
inline constexpr std::uint32_t kStatusReaderRefused = DEVICELINK_STATUS_READER_REFUSED;

// --- our own ---
// The answer does not fit into the caller's response buffer. Nothing is copied past the end
// of the buffer; the content of the buffer and of the length byte is unspecified, as after
// every failure value. No reader answers 0xFFFB on its own.
inline constexpr std::uint32_t kStatusResponseTooLarge = DEVICELINK_STATUS_RESPONSE_TOO_LARGE;
// DeviceExchangeFull: the command is longer than the transport carries (it is never cut
// short); nothing was sent.
inline constexpr std::uint32_t kStatusCommandTooLong = DEVICELINK_STATUS_COMMAND_TOO_LONG;

}  // namespace devicelink
