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

#include "platform/os_handle.h"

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
inline constexpr std::uint8_t kPlatformClass9x = 0;      // Windows 9x family
inline constexpr std::uint8_t kPlatformClassNt5 = 1;     // NT family, major version <= 5
inline constexpr std::uint8_t kPlatformClassModern = 2;  // NT family, major version >= 6; Linux
inline constexpr std::uint8_t kPlatformClassOther = 255; // any other platform

// Opens the reader named `name` (see the name rules in device.cpp). `param` is the baud rate, IPv4 address,
// last address octet or TCP port depending on the name; the transports use the low byte of
// `option` (the parity letter for serial ports). Returns kInvalidDeviceHandle on any failure.
DeviceHandle* DeviceOpen(const char* name, std::uint32_t param, std::uint32_t option);

// Closes the reader and releases the record: 0 on success, -1 on failure or for no device;
// the socket close result for the network kinds; the PC/SC context release result for PC/SC.
std::int32_t DeviceClose(DeviceHandle* handle);

// Sends `cmd` (`cmdLen` bytes) and receives the answer into `resp`, which holds
// `respCapacity` bytes; `*respLen` receives the low 8 bits of the response length.
// No transport writes past `respCapacity`: an answer that does not fit yields
// devicelink::kStatusResponseTooLarge (0xFFFB) and nothing beyond the buffer is written.
// The application passes 1024. Faults inside give 0xFFFF.
std::uint32_t DeviceExchange(DeviceHandle* handle, std::uint32_t cmdLen, const std::uint8_t* cmd,
                             std::uint8_t* respLen, std::uint8_t* resp, std::size_t respCapacity);

// DeviceExchange with the full response count: `*respLen` receives the number of response
// bytes as a 32-bit value, so answers above 255 bytes keep their length (a PC/SC answer of
// 2998 bytes, a mass-storage answer of several kilobytes). It enters holding the caller's
// current count, which the serial short-frame and vendor file kinds leave in place when an
// exchange produces none. Results as DeviceExchange, except that the mass-storage kind
// answers its status word for long answers instead of 0xFFFC. For tools; the application
// uses DeviceExchange.
std::uint32_t DeviceExchangeFull(DeviceHandle* handle, std::uint32_t cmdLen,
                                 const std::uint8_t* cmd, std::uint32_t* respLen,
                                 std::uint8_t* resp, std::size_t respCapacity);

// Why the calling thread's last DeviceOpen, DeviceExchange or DeviceExchangeFull failed: a
// short text (the OS call, its errno text and the object; the PC/SC code by name; …);
// "" when that call succeeded. Valid until the thread's next DeviceLink call.
const char* DeviceLastError();

// Chooses which part of the reader the following commands address.
void DeviceSelectTarget(DeviceHandle* handle, std::uint8_t target);

// 0, 1, 2 or 255; asks the operating-system version facility on every call.
std::uint8_t PlatformClass();

// ---- Card control for PC/SC readers, beside the calls above (for tools) -------------------
// DeviceLastError tells why DeviceCardAtr or DeviceResetCard failed, as for an exchange.

// Copies the answer to reset of the card a PC/SC handle (kind 13) is connected to, as the
// PC/SC service reports it now, into `atr` (`capacity` bytes; 33 always suffice) and its
// length into `*atrLen`. Returns 0, the PC/SC service's error code (0x80100008 when the ATR
// does not fit), or -1 for a handle that is not a PC/SC handle.
std::int32_t DeviceCardAtr(DeviceHandle* handle, std::uint8_t* atr, std::size_t capacity,
                           std::size_t* atrLen);

// Resets the card of a PC/SC handle and connects to it again on the same handle: a warm
// reset, or with `cold` a power-down and up. The handle's active protocol follows what the
// card answers (DeviceCardAtr gives the new ATR). The connection is shared: every other
// application connected to the card sees the reset (its next call fails with the service's
// "card reset" code 0x80100068 until it reconnects). Returns 0, the PC/SC service's error
// code, or -1 for a handle that is not a PC/SC handle.
std::int32_t DeviceResetCard(DeviceHandle* handle, bool cold);

// Whether the PC/SC transport answers a card's 61 xx (xx bytes waiting) by fetching them
// with GET RESPONSE itself (true, the default) or returns 61 xx to the caller, who then
// sends GET RESPONSE like any other command. Process-wide, for every PC/SC handle.
void DeviceSetAutoGetResponse(bool automatic);
