// Serial ports for the relay: "\\.\COM<n>" mapped to its Linux node as every transport maps it,
// opened exclusively and set to the line the serial transport uses (8 data bits, two stop
// bits, the parity with checking, no flow control, raw).

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "platform/device_path.h"
#include "service/serial_line.h"

namespace relay {
namespace {

speed_t Speed(std::uint32_t baud) {
  switch (baud) {
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
  }
}

}  // namespace

platform::OsHandle OpenSerialLine(std::uint8_t number, std::uint32_t baud, char parity) {
  const speed_t speed = Speed(baud);
  if (number == 0 || speed == B0) return platform::kInvalidOsHandle;
  const std::string node = platform::MapDevicePath("\\\\.\\COM" + std::to_string(number));
  if (node.empty()) return platform::kInvalidOsHandle;
  const int fd = ::open(node.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return platform::kInvalidOsHandle;
  termios line{};
  if (::ioctl(fd, TIOCEXCL) != 0 || ::tcgetattr(fd, &line) != 0) {
    ::close(fd);
    return platform::kInvalidOsHandle;
  }
  ::cfmakeraw(&line);
  line.c_cflag |= CLOCAL | CREAD | CSTOPB;
  line.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | PARENB | PARODD | CSIZE);
  line.c_cflag |= CS8;
  line.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | INPCK);
  if (parity == 'E' || parity == 'O') {
    line.c_cflag |= PARENB;
    if (parity == 'O') line.c_cflag |= PARODD;
    line.c_iflag |= INPCK;
  }
  line.c_cc[VMIN] = 1;
  line.c_cc[VTIME] = 0;
  if (::cfsetispeed(&line, speed) != 0 || ::cfsetospeed(&line, speed) != 0 ||
      ::tcsetattr(fd, TCSANOW, &line) != 0) {
    ::close(fd);
    return platform::kInvalidOsHandle;
  }
  return fd;
}

}  // namespace relay
