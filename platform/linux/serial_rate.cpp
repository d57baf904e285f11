/*
 * Gets and sets a serial port's baud rate as a plain number through the termios2 ioctls.
 */
#include "platform/linux/serial_rate.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace platform::linux_serial {

bool ReadRate(int fd, std::uint32_t& baud) {
  termios2 t{};
  if (::ioctl(fd, TCGETS2, &t) != 0) return false;
  baud = t.c_ospeed;
  return true;
}

bool WriteFreeRate(int fd, std::uint32_t baud) {
  termios2 t{};
  if (::ioctl(fd, TCGETS2, &t) != 0) return false;
  // Clears any old B-constant in both rate fields first, so BOTHER alone makes c_ispeed and
  // c_ospeed decide the rate.
  t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  t.c_ispeed = baud;
  t.c_ospeed = baud;
  return ::ioctl(fd, TCSETS2, &t) == 0;
}

}  // namespace platform::linux_serial
