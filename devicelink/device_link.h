#pragma once
// DeviceLink, the device access library: open a card reader by a short
// device name, exchange smart-card style commands with it, close it.
//
//   DeviceHandle* h = DeviceOpen("HID1", 0, 0);
//   if (IsValidHandle(h)) {
//     DeviceSelectTarget(h, 0);
//     std::uint8_t respLen = 0, resp[1024];
//     std::uint32_t status = DeviceExchange(h, 5, cmd, &respLen, resp, sizeof resp);
//     DeviceClose(h);
//   }
//
// Results of DeviceExchange are 32-bit values whose low 16 bits are the reader's status word
// (0x9000 for success) or one of the library's own values (devicelink/status.h).

#include <cstddef>
#include <cstdint>

#include "devicelink/devicelink.h"
#include "platform/os_handle.h"

// The few C++ entries of the shared library that only the project's own programs use (the
// reader listing, the wire trace, the simulated reader of the demo): exported under a
// version node of their own, DEVICELINK_PRIVATE, and declared in no installed header.
#if defined(__GNUC__)
#define DEVICELINK_PROJECT_API __attribute__((visibility("default")))
#else
#define DEVICELINK_PROJECT_API
#endif

// The record of an opened reader, created by a transport's open and released by
// DeviceClose. It belongs to the caller from DeviceOpen to DeviceClose.
//
// The two OS handles of a new record start at -1, not 0,
// because 0 is a valid file descriptor on Linux (standard input) and must never be
// closed by accident.
struct DeviceHandle {
  std::uint8_t kind = 0;            // transport kind 1..14
  platform::OsHandle osHandle = platform::kInvalidOsHandle;  // file, port, device or pipe
  std::uint8_t deviceNumber = 0;    // HID, mass-storage, vendor-driver, pipe opens
  std::uint32_t driverMode = 0;     // vendor-driver and pipe transports
  std::uint8_t target = 0;          // address byte of reader frames (0x12 reader, 0x13 card)
  std::uint32_t waitSeconds = 0;    // serial kinds: long-wait limit
  platform::OsHandle socket = platform::kInvalidOsHandle;    // network kinds
  std::intptr_t cardHandle = 0;     // PC/SC kind
  std::uint32_t activeProtocol = 0; // PC/SC kind: 1 = T=0, 2 = T=1
};

// The value DeviceOpen returns on failure: all bits set (-1 when read as a signed number),
// never a null.
inline DeviceHandle* const kInvalidDeviceHandle =
    reinterpret_cast<DeviceHandle*>(~std::uintptr_t{0});

// A handle denotes a device when it is neither null nor all-ones. (Never judge a handle by
// the sign of a truncated integer: on a 64-bit build that rejects real records at random.)
inline bool IsValidHandle(const DeviceHandle* handle) noexcept {
  const auto bits = reinterpret_cast<std::uintptr_t>(handle);
  return bits != 0 && bits != ~std::uintptr_t{0};
}

// Transport kinds.
inline constexpr std::uint8_t kKindVendorFile = 1;
inline constexpr std::uint8_t kKindSerialShort = 2;
inline constexpr std::uint8_t kKindVendorBlock = 3;
inline constexpr std::uint8_t kKindMassStorage = 4;
inline constexpr std::uint8_t kKindHidFeature = 5;
inline constexpr std::uint8_t kKindHidFixedAddress = 6;
inline constexpr std::uint8_t kKindNone = 7;
inline constexpr std::uint8_t kKindVendorControl = 8;
inline constexpr std::uint8_t kKindVendorRestart = 9;
inline constexpr std::uint8_t kKindSerialLong = 10;
inline constexpr std::uint8_t kKindHidRecordAddress = 11;
inline constexpr std::uint8_t kKindNetworkEnveloped = 12;
inline constexpr std::uint8_t kKindPcsc = 13;
inline constexpr std::uint8_t kKindNetworkPlain = 14;

// Platform classes returned by PlatformClass.
inline constexpr std::uint8_t kPlatformClass9x = DEVICELINK_PLATFORM_9X;  // Windows 9x family
inline constexpr std::uint8_t kPlatformClassNt5 = DEVICELINK_PLATFORM_NT5;  // NT, major <= 5
inline constexpr std::uint8_t kPlatformClassModern = DEVICELINK_PLATFORM_MODERN;  // NT >= 6; Linux
inline constexpr std::uint8_t kPlatformClassOther = DEVICELINK_PLATFORM_OTHER;  // any other

// The entry points (DeviceOpen, DeviceClose, DeviceExchange, DeviceExchangeFull,
// DeviceSelectTarget, PlatformClass, DeviceLastError, ...) are declared with C linkage in
// devicelink/devicelink.h, the header of the shared library. Notes for the project's own
// callers:
// - DeviceExchange: no transport writes past `respCapacity`: an answer that does not fit
//   yields devicelink::kStatusResponseTooLarge and nothing beyond the buffer is written. The
//   application passes 1024. Faults inside give 0xFFFF. Kinds 3 to 14 receive the low 8 bits
//   of `cmdLen`.
// - DeviceExchangeFull: `*respLen` enters holding the caller's current count, which the
//   serial short-frame and vendor file kinds leave in place when an exchange produces none.
//   Results as DeviceExchange, except that the mass-storage kind answers its status word for
//   long answers instead of 0xFFFC, and that a command longer than the transport carries is
//   refused with devicelink::kStatusCommandTooLong instead of being cut to its low 8 bits.
