// Serial ports on Linux: tty devices driven through termios.
//
// Without sharing. A port is opened O_RDWR | O_NOCTTY | O_CLOEXEC, then locked with a
// non-blocking exclusive flock and marked exclusive with TIOCEXCL:
// - the lock keeps out every other open of this facility, in this process or another, root
//   included (flock binds everybody who asks for it);
// - TIOCEXCL keeps out every other program that opens the node without asking for the lock,
//   except root, whom it does not bind.
// Release clears TIOCEXCL (TIOCNXCL) and drops the lock before the handle is closed. The
// flag belongs to the tty, not to the descriptor: on a pseudo-terminal it outlives the close
// while the master side stays open, and a port that is closed and opened again at once (as
// the identification of a serial reader does) would otherwise refuse its own owner.
//
// The open itself is non-blocking so that a port whose carrier is down does not make it wait;
// the descriptor is switched to plain blocking input and output right after. Reads of a port
// wait through the byte stream's per-handle time-out (poll), not through VMIN/VTIME, whose
// tenths of a second cannot express the transport's millisecond limits.

#include "platform/serial_port.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

#include "devicelink/last_error.h"

#include "platform/device_path.h"
#include "platform/linux/serial_rate.h"

namespace platform {
namespace {

bool ValidFd(OsHandle handle) { return handle >= 0 && handle <= 0x7FFFFFFF; }

// The rates termios names by a B-constant; any other rate goes through termios2.
constexpr std::array<std::pair<std::uint32_t, speed_t>, 30> kStandardRates = {{
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
}};

bool StandardRate(std::uint32_t baud, speed_t& code) {
  for (const auto& [rate, constant] : kStandardRates) {
    if (rate == baud) {
      code = constant;
      return true;
    }
  }
  return false;
}

tcflag_t DataBitsFlag(std::uint8_t bits) {
  switch (bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
  }
}

std::uint8_t DataBitsOf(tcflag_t cflag) {
  switch (cflag & CSIZE) {
    case CS5: return 5;
    case CS6: return 6;
    case CS7: return 7;
    default: return 8;
  }
}

// The node as a failure reason names it: an alias with the node it leads to.
std::string Shown(const std::string& node) {
  char target[4096];
  const ssize_t n = ::readlink(node.c_str(), target, sizeof target - 1);
  return n > 0 ? node + " -> " + std::string(target, static_cast<std::size_t>(n)) : node;
}

// Records that another process holds the port ("/dev/ttyS2 is in use by another process
// (flock: Resource temporarily unavailable)").
OsHandle InUse(const std::string& node, const char* call, int err) {
  devicelink::SetLastErrorFromErrno(call, "", err);
  devicelink::SetLastError(Shown(node) + " is in use by another process (" +
                           devicelink::LastError() + ")");
  return kInvalidOsHandle;
}

class LinuxSerialPort final : public SerialPort {
 public:
  OsHandle Open(const std::string& devicePath) override {
    const std::string node = MapDevicePath(devicePath);
    if (node.empty()) {
      devicelink::SetLastError("no serial port has the name \"" + devicePath + "\"");
      return kInvalidOsHandle;
    }
    return OpenSerialNode(node);
  }

  bool GetSettings(OsHandle handle, SerialSettings& settings) override {
    if (!ValidFd(handle)) return false;
    const int fd = static_cast<int>(handle);
    termios t{};
    std::uint32_t baud = 0;
    if (::tcgetattr(fd, &t) != 0 || !linux_serial::ReadRate(fd, baud)) return false;
    settings.baud = baud;
    settings.dataBits = DataBitsOf(t.c_cflag);
    settings.parity = (t.c_cflag & PARENB) == 0   ? SerialParity::kNone
                      : (t.c_cflag & PARODD) != 0 ? SerialParity::kOdd
                                                  : SerialParity::kEven;
    settings.parityCheck = (t.c_iflag & INPCK) != 0;
    settings.stopBits = (t.c_cflag & CSTOPB) != 0 ? 2 : 1;
    settings.xonXoffOutput = (t.c_iflag & IXON) != 0;
    settings.xonXoffInput = (t.c_iflag & IXOFF) != 0;
    settings.rtsCtsFlow = (t.c_cflag & CRTSCTS) != 0;
    return true;
  }

  bool SetSettings(OsHandle handle, const SerialSettings& settings) override {
    if (!ValidFd(handle) || settings.baud == 0 || settings.dataBits < 5 ||
        settings.dataBits > 8 || (settings.stopBits != 1 && settings.stopBits != 2)) {
      return false;
    }
    const int fd = static_cast<int>(handle);
    termios t{};
    if (::tcgetattr(fd, &t) != 0) return false;

    // Raw line discipline: bytes pass unchanged in both directions, one read returns as
    // soon as one byte is there.
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | PARMRK | ISTRIP | INLCR |
                                        IGNCR | ICRNL | IUCLC | IXANY | IMAXBEL);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    // The receiver on, the modem-control lines ignored: the port works without a carrier.
    t.c_cflag |= CREAD | CLOCAL;

    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t.c_cflag |= DataBitsFlag(settings.dataBits);
    if (settings.parity != SerialParity::kNone) t.c_cflag |= PARENB;
    if (settings.parity == SerialParity::kOdd) t.c_cflag |= PARODD;
    if (settings.stopBits == 2) t.c_cflag |= CSTOPB;
    if (settings.rtsCtsFlow) t.c_cflag |= CRTSCTS;
    t.c_iflag &= ~static_cast<tcflag_t>(INPCK | IXON | IXOFF);
    if (settings.parityCheck) t.c_iflag |= INPCK;
    if (settings.xonXoffOutput) t.c_iflag |= IXON;
    if (settings.xonXoffInput) t.c_iflag |= IXOFF;

    speed_t code = 0;
    const bool standard = StandardRate(settings.baud, code);
    if (standard && ::cfsetspeed(&t, code) != 0) return false;
    if (::tcsetattr(fd, TCSANOW, &t) != 0) return false;
    return standard || linux_serial::WriteFreeRate(fd, settings.baud);
  }

  // Queues that are already empty are left alone: flushing a pseudo-terminal wakes whoever
  // waits on its other end, a wake-up per exchange for nothing (a few tens of microseconds on an
  // idle machine). A byte that arrives just after the look would equally arrive just after a
  // flush.
  bool Purge(OsHandle handle) override {
    if (!ValidFd(handle)) return false;
    const int fd = static_cast<int>(handle);
    int input = 0;
    int output = 0;
    if (::ioctl(fd, TIOCINQ, &input) == 0 && ::ioctl(fd, TIOCOUTQ, &output) == 0 && input == 0 &&
        output == 0) {
      return true;
    }
    return ::tcflush(fd, TCIOFLUSH) == 0;
  }

  bool Release(OsHandle handle) override {
    if (!ValidFd(handle)) return false;
    const int fd = static_cast<int>(handle);
    const bool shared = ::ioctl(fd, TIOCNXCL) == 0;
    const bool unlocked = ::flock(fd, LOCK_UN) == 0;
    return shared && unlocked;
  }
};

}  // namespace

OsHandle OpenSerialNode(const std::string& node) {
  if (node.empty()) return kInvalidOsHandle;
  const int fd = ::open(node.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    const int err = errno;  // before Shown's readlink
    // A port another program holds exclusively (TIOCEXCL) refuses the open with EBUSY.
    if (err == EBUSY) return InUse(node, "open", err);
    devicelink::SetLastErrorFromErrno("open", Shown(node), err);
    return kInvalidOsHandle;
  }
  if (!::isatty(fd)) {
    devicelink::SetLastError(Shown(node) + " is not a serial port (not a terminal)");
    ::close(fd);
    return kInvalidOsHandle;
  }
  // Lock first: a failed lock means another handle holds the port, whose TIOCEXCL must
  // stay as it is.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return InUse(node, "flock", err);
    devicelink::SetLastErrorFromErrno("flock", Shown(node), err);
    return kInvalidOsHandle;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (::ioctl(fd, TIOCEXCL) != 0 || flags < 0 ||
      ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int err = errno;
    devicelink::SetLastErrorFromErrno("ioctl TIOCEXCL", Shown(node), err);
    RealSerialPort().Release(fd);
    ::close(fd);
    return kInvalidOsHandle;
  }
  return fd;
}

SerialPort& RealSerialPort() {
  static LinuxSerialPort instance;
  return instance;
}

}  // namespace platform
