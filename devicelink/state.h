#pragma once
// The one process-wide state object of DeviceLink: the OS facilities the library
// calls, the table of transport routines DeviceOpen/DeviceExchange/DeviceClose dispatch to,
// and the transports' process-wide tables. Unguarded, like the library (one thread at a time).
//
// Production code always goes through this object: transports call the OS only through
// `platform`, and DeviceOpen/DeviceExchange/DeviceClose reach the transports only through
// `transports`. Tests replace facilities with the simulated ones of platform/sim and
// transport routines with recording fakes, and call ResetState() afterwards.

#include <cstdint>

#include "devicelink/hid.h"
#include "devicelink/mass_storage.h"
#include "devicelink/pcsc.h"
#include "devicelink/pipe_service.h"
#include "devicelink/serial.h"
#include "devicelink/tcp.h"
#include "devicelink/trace.h"
#include "devicelink/transport.h"
#include "devicelink/vendor_driver.h"
#include "platform/byte_stream.h"
#include "platform/clock.h"
#include "platform/device_control.h"
#include "platform/hid.h"
#include "platform/named_pipe.h"
#include "platform/os_version.h"
#include "platform/service_query.h"
#include "platform/socket.h"
#include "platform/pcsc.h"
#include "platform/serial_port.h"
#include "platform/registry.h"
#include "platform/scsi.h"

namespace devicelink {

// The OS facilities (platform/). Each transport's issue adds the facility it needs.
struct Facilities {
  platform::Clock* clock = &platform::RealClock();
  platform::OsVersion* osVersion = &platform::RealOsVersion();
  platform::ByteStream* byteStream = &platform::RealByteStream();
  platform::NamedPipe* namedPipe = &platform::RealNamedPipe();
  platform::HidDevices* hid = &platform::RealHidDevices();
  platform::DeviceControl* deviceControl = &platform::RealDeviceControl();
  platform::DeviceInstaller* deviceInstaller = &platform::RealDeviceInstaller();
  platform::Sockets* sockets = &platform::RealSockets();
  platform::ScsiDevices* scsi = &platform::RealScsiDevices();
  platform::Registry* registry = &platform::RealRegistry();
  // device pipe service
  platform::ServiceQuery* serviceQuery = &platform::RealServiceQuery();
  // PC/SC
  platform::Pcsc* pcsc = &platform::RealPcsc();
  // serial
  platform::SerialPort* serialPort = &platform::RealSerialPort();
};

// The transport routines, one group per transport source (defaults: the functions of
// serial.cpp, hid.cpp, pcsc.cpp, tcp.cpp, mass_storage.cpp, vendor_driver.cpp,
// pipe_service.cpp).
struct TransportTable {
  // serial
  DeviceHandle* (*serialOpen)(const char*, std::uint32_t, std::uint32_t, SerialProfile) =
      &SerialOpen;
  ExchangeFn serialShortExchange = &SerialShortExchange;  // kind 2
  ExchangeFn serialLongExchange = &SerialLongExchange;    // kind 10
  // HID
  DeviceHandle* (*hidOpen)(const char*) = &HidOpen;
  ExchangeFn hidFeatureExchange = &HidFeatureExchange;              // kind 5
  ExchangeFn hidFixedAddressExchange = &HidFixedAddressExchange;    // kind 6
  ExchangeFn hidRecordAddressExchange = &HidRecordAddressExchange;  // kind 11
  // PC/SC
  DeviceHandle* (*pcscOpen)(const char*, std::uint32_t, std::uint32_t) = &PcscOpen;
  ExchangeFn pcscExchange = &PcscExchange;  // kind 13
  std::int32_t (*pcscDisconnect)(DeviceHandle*) = &PcscDisconnect;
  std::int32_t (*pcscRelease)() = &PcscRelease;
  // TCP
  DeviceHandle* (*tcpOpen)(const char*, std::uint32_t, std::uint8_t, std::uint8_t) = &TcpOpen;
  ExchangeFn tcpEnvelopedExchange = &TcpEnvelopedExchange;  // kind 12
  ExchangeFn tcpPlainExchange = &TcpPlainExchange;          // kind 14
  std::int32_t (*tcpClose)(DeviceHandle*) = &TcpClose;
  // USB mass storage
  DeviceHandle* (*flashDiskOpen)(const char*, std::uint32_t, std::uint32_t) = &FlashDiskOpen;
  DeviceHandle* (*cdromOpen)(const char*, std::uint32_t, std::uint32_t) = &CdromOpen;
  ExchangeFn scsiExchange = &ScsiExchange;  // kind 4
  // class 2: a refused pass-through request goes through the device pipe service
  bool (*forwardDeviceControl)(platform::OsHandle, std::uint32_t, const void*, std::uint32_t, void*,
                               std::uint32_t, std::uint32_t*) = &ForwardDeviceControl;
  // vendor driver
  DeviceHandle* (*vendorDriverOpen)(const char*, std::uint32_t) = &VendorDriverOpen;
  ExchangeFn vendorFileExchange = &VendorFileExchange;        // kind 1
  ExchangeFn vendorBlockExchange = &VendorBlockExchange;      // kind 3
  ExchangeFn vendorControlExchange = &VendorControlExchange;  // kind 8
  ExchangeFn vendorRestartExchange = &VendorRestartExchange;  // kind 9
  // device pipe service
  DeviceHandle* (*pipeServiceOpen)(const char*, std::uint32_t, std::uint8_t) = &PipeServiceOpen;
  // Record allocation for the opens that report running out of memory; tests make it fail.
  DeviceHandle* (*newRecord)() = &NewDeviceHandle;
};

struct State {
  Facilities platform;
  TraceHook trace;
  TransportTable transports;
  HidState hid;
  PcscState pcsc;
  TcpState tcp;
  MassStorageState massStorage;
  VendorDriverState vendorDriver;
  PipeServiceState pipeService;
  SerialState serial;
};

DEVICELINK_PROJECT_API State& GetState();

// Back to the defaults: real facilities, the transports' own routines, empty tables.
void ResetState();

}  // namespace devicelink
