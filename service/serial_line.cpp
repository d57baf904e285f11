// Serial ports for the relay, through the platform's serial-port facility: opened without
// sharing and set to the line the serial transport uses (8 data bits, two stop bits, the
// parity with checking, no software flow control).

#include "service/serial_line.h"

#include <unistd.h>

#include <string>

#include "platform/serial_port.h"

namespace relay {

platform::OsHandle OpenSerialLine(std::uint8_t number, std::uint32_t baud, char parity) {
  if (number == 0 || (baud != 38400 && baud != 57600 && baud != 115200)) {
    return platform::kInvalidOsHandle;
  }
  platform::SerialPort& ports = platform::RealSerialPort();
  const platform::OsHandle port = ports.Open("\\\\.\\COM" + std::to_string(number));
  if (port == platform::kInvalidOsHandle) return platform::kInvalidOsHandle;
  platform::SerialSettings settings;
  bool ok = ports.GetSettings(port, settings);
  settings.baud = baud;
  settings.dataBits = 8;
  settings.parity = parity == 'E'   ? platform::SerialParity::kEven
                    : parity == 'O' ? platform::SerialParity::kOdd
                                    : platform::SerialParity::kNone;
  settings.parityCheck = parity == 'E' || parity == 'O';
  settings.stopBits = 2;
  settings.xonXoffOutput = false;
  settings.xonXoffInput = false;
  ok = ok && ports.SetSettings(port, settings);
  if (!ok) {
    CloseSerialLine(port);
    return platform::kInvalidOsHandle;
  }
  return port;
}

void CloseSerialLine(platform::OsHandle port) {
  platform::RealSerialPort().Release(port);
  ::close(static_cast<int>(port));
}

}  // namespace relay
