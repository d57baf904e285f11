// The relaying service: the watch on the pipe folder, the opening handshake from the service's
// side, and the two relays (raw bytes for serial ports, forwarded requests for SCSI devices).

#include "service/relay_service.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "devicelink/pipe_service.h"
#include "devicelink/platform_io.h"
#include "platform/clock.h"
#include "platform/named_pipe.h"
#include "platform/service_query.h"

namespace relay {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kRequestSize = 10;  // the E0 and A0 requests with their padding
constexpr std::uint8_t kAnswerTag = devicelink::kTagForwardedControl;
// The byte of a failure answer B2 00 00 00 01 xx.
constexpr std::uint8_t kFailMalformed = 1;    // the request makes no sense
constexpr std::uint8_t kFailDevice = 2;       // the device did not carry it out
constexpr std::uint8_t kFailUnsupported = 3;  // an operation this device does not take

// ---------------------------------------------------------------------------------------
// Logging: one line per event on standard error (the journal, under systemd).

std::mutex logMutex;

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::lock_guard lock(logMutex);
  std::fprintf(stderr, "%s\n", line);
  std::fflush(stderr);
}

// ---------------------------------------------------------------------------------------
// Byte I/O on a pipe connection, every wait limited.

std::uint32_t BigEndian32(const std::uint8_t* in) {
  return (std::uint32_t{in[0]} << 24) | (std::uint32_t{in[1]} << 16) |
         (std::uint32_t{in[2]} << 8) | std::uint32_t{in[3]};
}

bool ReadExactly(int fd, std::uint8_t* into, std::size_t count, std::uint32_t limitMs) {
  platform::NamedPipe& pipes = platform::RealNamedPipe();
  platform::Clock& clock = platform::RealClock();
  const std::uint64_t deadline = clock.NowMs() + limitMs;
  std::size_t have = 0;
  while (have < count) {
    const std::uint64_t now = clock.NowMs();
    if (now > deadline) return false;
    std::uint32_t got = 0;
    const auto ask = static_cast<std::uint32_t>(std::min<std::size_t>(count - have, 1u << 20));
    if (pipes.Read(fd, into + have, ask, &got, static_cast<std::uint32_t>(deadline - now)) !=
            platform::PipeIo::kOk ||
        got == 0) {
      return false;
    }
    have += got;
  }
  return true;
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t count, std::uint32_t limitMs) {
  return count <= UINT32_MAX &&
         platform::RealNamedPipe().Write(fd, data, static_cast<std::uint32_t>(count), limitMs);
}

// Writes to a serial port (not a socket, opened non-blocking) within `limitMs`.
bool WritePort(int fd, const std::uint8_t* data, std::size_t count, std::uint32_t limitMs) {
  platform::Clock& clock = platform::RealClock();
  const std::uint64_t deadline = clock.NowMs() + limitMs;
  std::size_t done = 0;
  while (done < count) {
    const std::uint64_t now = clock.NowMs();
    if (now >= deadline) return false;
    pollfd p{fd, POLLOUT, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(deadline - now));
    if (ready < 0 && errno == EINTR) continue;  // the deadline above still holds
    if (ready < 0) return false;
    if (ready == 0) return false;  // the port took nothing more within the limit
    const ssize_t n = ::write(fd, data + done, count - done);
    if (n < 0 && errno != EINTR && errno != EAGAIN) return false;
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  return true;
}

bool SendOneByte(int fd, std::uint8_t tag, std::uint8_t value, std::uint32_t limitMs) {
  std::uint8_t answer[6];
  devicelink::PutEnvelopeHeader(answer, tag, 1);
  answer[5] = value;
  return WriteAll(fd, answer, sizeof answer, limitMs);
}

// Waits without limit for `fd` to have something to read, looking at `stop` every second.
bool AwaitInput(int fd, const std::atomic<bool>& stop) {
  while (!stop) {
    pollfd p{fd, POLLIN, 0};
    const int n = ::poll(&p, 1, 1000);
    if (n < 0 && errno != EINTR) return false;
    if (n > 0) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------
// Who is at the other end.

int ConnectTo(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  path.copy(address.sun_path, path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

std::optional<ucred> PeerOf(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return std::nullopt;
  return peer;
}

// True when the process behind `fd` belongs to `gid`: its primary group, or one of its
// supplementary groups (SO_PEERGROUPS; the user's groups from the group database where the
// kernel does not report them).
bool PeerInGroup(int fd, const ucred& peer, gid_t gid) {
  if (peer.gid == gid) return true;
  std::vector<gid_t> groups(64);
  for (int attempt = 0; attempt < 4; ++attempt) {
    socklen_t size = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &size) == 0) {
      groups.resize(size / sizeof(gid_t));
      return std::find(groups.begin(), groups.end(), gid) != groups.end();
    }
    if (errno != ERANGE) break;
    groups.resize(size / sizeof(gid_t) + 1);
  }
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> text(16384);
  if (::getpwuid_r(peer.uid, &entry, text.data(), text.size(), &found) != 0 || found == nullptr) {
    return false;
  }
  int count = 256;
  groups.assign(static_cast<std::size_t>(count), 0);
  if (::getgrouplist(found->pw_name, peer.gid, groups.data(), &count) < 0) return false;
  groups.resize(static_cast<std::size_t>(count));
  return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

std::optional<gid_t> GroupId(const std::string& group) {
  if (group.empty()) return std::nullopt;
  if (group.find_first_not_of("0123456789") == std::string::npos && group.size() < 10) {
    return static_cast<gid_t>(std::stoul(group));
  }
  ::group entry{};
  ::group* found = nullptr;
  std::vector<char> text(16384);
  if (::getgrnam_r(group.c_str(), &entry, text.data(), text.size(), &found) != 0 ||
      found == nullptr) {
    return std::nullopt;
  }
  return found->gr_gid;
}

// ---------------------------------------------------------------------------------------
// Sessions

// What every session reads; it lives as long as the last session thread that uses it.
struct Shared {
  Shared(const Config& c, const DeviceAccess& d, const std::atomic<bool>& s, gid_t g)
      : config(c), devices(d), stop(s), servedGid(g) {}
  const Config config;
  const DeviceAccess devices;
  const std::atomic<bool>& stop;  // main()'s flag, alive for the whole process
  const gid_t servedGid;
  std::atomic<std::uint32_t> sessions{0};
};

std::string DevicePipePath(const Config& config, std::uint8_t s, std::uint8_t type,
                           std::uint8_t number) {
  const std::uint8_t id[3] = {s, type, number};
  char hex[7];
  devicelink::HexText(hex, id, sizeof id);
  return platform::PipeSocketPath(config.pipeFolder, std::string("\\\\.\\pipe\\T") + hex);
}

// Connects to the device pipe once the library has created it.
int ConnectDevicePipe(const Shared& shared, const std::string& path) {
  platform::Clock& clock = platform::RealClock();
  const std::uint64_t deadline = clock.NowMs() + shared.config.handshakeLimitMs;
  for (;;) {
    const int fd = ConnectTo(path);
    if (fd >= 0) return fd;
    if (clock.NowMs() >= deadline || shared.stop) return -1;
    clock.SleepMs(std::min<std::uint32_t>(shared.config.pollMs, 10));
  }
}

// Serial port: bytes both ways until either side ends. The port is written without blocking:
// a blocking write waits until all its bytes are queued, and a port whose output has stopped
// (flow control, or nobody reading a pseudo-terminal) would hold it past every limit.
void RelaySerial(const Shared& shared, int pipe, int port) {
  const int flags = ::fcntl(port, F_GETFL);
  if (flags < 0 || ::fcntl(port, F_SETFL, flags | O_NONBLOCK) != 0) {
    Log("session: cannot make the port non-blocking (%s); relay ended", std::strerror(errno));
    return;
  }
  std::uint8_t buffer[4096];
  pollfd p[2] = {{pipe, POLLIN, 0}, {port, POLLIN, 0}};
  while (!shared.stop) {
    p[0].revents = p[1].revents = 0;
    const int n = ::poll(p, 2, 1000);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return;
    for (int side = 0; side < 2; ++side) {
      if (p[side].revents == 0) continue;
      const ssize_t got = ::read(p[side].fd, buffer, sizeof buffer);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) {  // the library closed its pipe, or the port went away
        Log("session: the %s ended the relay (%s)", side == 0 ? "library" : "port",
            got == 0 ? "end of stream" : std::strerror(errno));
        return;
      }
      const auto count = static_cast<std::size_t>(got);
      const bool written =
          side == 0 ? WritePort(port, buffer, count, shared.config.requestLimitMs)
                    : WriteAll(pipe, buffer, count, shared.config.requestLimitMs);
      if (!written) {
        Log("session: writing to the %s failed; relay ended", side == 0 ? "port" : "library");
        return;
      }
    }
  }
}

void SendFailure(const Shared& shared, int pipe, std::uint8_t why) {
  SendOneByte(pipe, devicelink::kEnvelopeFailure, why, shared.config.requestLimitMs);
}

// SCSI device: forwarded requests, one at a time, until the library closes the pipe or a
// request cannot be read in step.
void RelayScsi(const Shared& shared, int pipe, platform::OsHandle device) {
  const Config& config = shared.config;
  while (AwaitInput(pipe, shared.stop)) {
    std::uint8_t header[devicelink::kForwardedHeaderSize];
    if (!ReadExactly(pipe, header, sizeof header, config.requestLimitMs)) return;
    const std::uint32_t inputSize = BigEndian32(&header[1]);
    const std::uint32_t outputSize = BigEndian32(&header[5]);
    const std::uint8_t operation = header[9];
    if (header[0] != devicelink::kTagForwardedControl || inputSize > config.maxRequestBytes ||
        outputSize > config.maxRequestBytes) {
      // Not a request, or one too large to take: the stream cannot be trusted any further.
      Log("session: refused a request (tag %02X, input %u, output %u bytes); closing", header[0],
          inputSize, outputSize);
      SendFailure(shared, pipe, kFailMalformed);
      return;
    }
    Bytes block(std::max(inputSize, outputSize), 0);
    if (!ReadExactly(pipe, block.data(), inputSize, config.requestLimitMs)) return;

    if (operation != devicelink::kForwardPassThrough &&
        operation != devicelink::kForwardPassThroughDirect) {
      SendFailure(shared, pipe, kFailUnsupported);
      continue;
    }
    if (!shared.devices.passThrough(device, block.data(), block.size(),
                                    operation == devicelink::kForwardPassThroughDirect)) {
      SendFailure(shared, pipe, kFailDevice);
      continue;
    }
    Bytes answer(devicelink::kEnvelopeHeaderSize + outputSize);
    devicelink::PutEnvelopeHeader(answer.data(), kAnswerTag, outputSize);
    std::copy_n(block.begin(), outputSize, answer.begin() + devicelink::kEnvelopeHeaderSize);
    if (!WriteAll(pipe, answer.data(), answer.size(), config.requestLimitMs)) return;
  }
}

// The open request on the device pipe, the device opened, the answer, the relay.
void ServeDevice(const Shared& shared, int pipe, std::uint8_t type, std::uint8_t number) {
  const Config& config = shared.config;
  std::uint8_t request[kRequestSize];
  if (!ReadExactly(pipe, request, sizeof request, config.handshakeLimitMs)) {
    Log("session: no open request");
    return;
  }
  if (request[0] != devicelink::kTagOpenRequest || BigEndian32(&request[1]) != 4 ||
      request[5] != type || request[6] != number) {
    Log("session: malformed open request");
    SendOneByte(pipe, devicelink::kTagOpenAnswer, 0, config.handshakeLimitMs);
    return;
  }
  const std::uint8_t setting1 = request[7];
  const std::uint8_t setting2 = request[8];

  if (type == devicelink::kPipeDeviceSerial) {
    static constexpr std::uint32_t kRates[] = {0, 38400, 57600, 115200};
    const std::uint32_t baud = setting1 < 4 ? kRates[setting1] : 0;
    const char parity = setting2 == 1 ? 'O' : setting2 == 2 ? 'E' : 'N';
    const platform::OsHandle port =
        baud == 0 ? platform::kInvalidOsHandle : shared.devices.openSerial(number, baud, parity);
    if (port == platform::kInvalidOsHandle) {
      Log("session: COM%u at rate code %u cannot be opened", number, setting1);
      SendOneByte(pipe, devicelink::kTagOpenAnswer, 0, config.handshakeLimitMs);
      return;
    }
    if (SendOneByte(pipe, devicelink::kTagOpenAnswer, 1, config.handshakeLimitMs)) {
      Log("session: relaying COM%u at %u baud, parity %c", number, baud, parity);
      RelaySerial(shared, pipe, static_cast<int>(port));
    }
    shared.devices.closeSerial(port);
    return;
  }
  if (type == devicelink::kPipeDeviceFlashDisk || type == devicelink::kPipeDeviceCdrom) {
    const bool cdrom = type == devicelink::kPipeDeviceCdrom;
    const platform::OsHandle device = shared.devices.openScsi(cdrom, number);
    if (device == platform::kInvalidOsHandle) {
      Log("session: %s %u cannot be opened", cdrom ? "cdrom" : "flashdisk", number);
      SendOneByte(pipe, devicelink::kTagOpenAnswer, 0, config.handshakeLimitMs);
      return;
    }
    if (SendOneByte(pipe, devicelink::kTagOpenAnswer, 1, config.handshakeLimitMs)) {
      Log("session: relaying %s %u", cdrom ? "cdrom" : "flashdisk", number);
      RelayScsi(shared, pipe, device);
    }
    shared.devices.closeScsi(device);
    return;
  }
  // USB, vendor-driver and HID readers are not served through the pipes.
  Log("session: device type %u is not served", type);
  SendOneByte(pipe, devicelink::kTagOpenAnswer, 0, config.handshakeLimitMs);
}

// A descriptor closed when its owner goes out of scope.
class OwnedFd {
 public:
  explicit OwnedFd(int fd) : fd_(fd) {}
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() { Reset(); }
  int Get() const { return fd_; }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// One library process's open, from the greeting to the end of the relay. Takes `controlFd`.
void RunSession(Shared& shared, int controlFd, std::uint8_t s) {
  const Config& config = shared.config;
  OwnedFd controlPipe(controlFd);
  const int control = controlPipe.Get();
  const std::optional<ucred> library = PeerOf(control);
  if (!library) {
    Log("session: the control pipe's owner cannot be told");
    return;
  }
  if (!PeerInGroup(control, *library, shared.servedGid)) {
    Log("session: refused process %d of user %u: not a member of group %s", library->pid,
        library->uid, config.group.c_str());
    return;
  }
  if (!SendOneByte(control, devicelink::kTagGreeting, s, config.handshakeLimitMs)) return;

  std::uint8_t request[kRequestSize];
  if (!ReadExactly(control, request, sizeof request, config.handshakeLimitMs)) {
    Log("session: no device request from process %d", library->pid);
    return;
  }
  if (request[0] != devicelink::kTagDeviceRequest || BigEndian32(&request[1]) != 3 ||
      request[5] != s) {
    Log("session: malformed device request from process %d", library->pid);
    return;
  }
  const std::uint8_t type = request[6];
  const std::uint8_t number = request[7];

  OwnedFd devicePipe(ConnectDevicePipe(shared, DevicePipePath(config, s, type, number)));
  const int device = devicePipe.Get();
  if (device < 0) {
    Log("session: the device pipe of process %d did not appear", library->pid);
    return;
  }
  // The device pipe must be the same process's: another member of the group could have put
  // a pipe of that name there first.
  const std::optional<ucred> owner = PeerOf(device);
  const bool sameProcess = owner && owner->pid == library->pid && owner->uid == library->uid;
  const bool known = type >= devicelink::kPipeDeviceSerial && type <= devicelink::kPipeDeviceHid;
  if (SendOneByte(control, devicelink::kTagDeviceAnswer, sameProcess && known ? 1 : 0,
                  config.handshakeLimitMs) &&
      sameProcess && known) {
    controlPipe.Reset();  // the library closes its end after this answer
    ServeDevice(shared, device, type, number);
  } else if (!sameProcess) {
    Log("session: the device pipe is not process %d's; refused", library->pid);
  }
}

// ---------------------------------------------------------------------------------------
// The pipe folder

bool PrepareFolder(const Config& config, gid_t gid) {
  if (::mkdir(config.pipeFolder.c_str(), 0770) != 0 && errno != EEXIST) {
    Log("cannot create the pipe folder %s: %s", config.pipeFolder.c_str(), std::strerror(errno));
    return false;
  }
  struct stat info {};
  if (::lstat(config.pipeFolder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    Log("%s is not a folder", config.pipeFolder.c_str());
    return false;
  }
  if (::chown(config.pipeFolder.c_str(), static_cast<uid_t>(-1), gid) != 0 ||
      ::chmod(config.pipeFolder.c_str(), 03770) != 0) {
    Log("cannot give the pipe folder %s to group %s with mode 3770: %s",
        config.pipeFolder.c_str(), config.group.c_str(), std::strerror(errno));
    return false;
  }
  // The file whose lock library processes take turns on; they need only to read it.
  const std::string turnLock =
      platform::PipeSocketPath(config.pipeFolder, devicelink::kControlPipeName) + ".lock";
  const int fd = ::open(turnLock.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0640);
  if (fd < 0 || ::fchown(fd, static_cast<uid_t>(-1), gid) != 0 || ::fchmod(fd, 0640) != 0) {
    Log("cannot prepare %s: %s", turnLock.c_str(), std::strerror(errno));
    if (fd >= 0) ::close(fd);
    return false;
  }
  ::close(fd);
  return true;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_ino == b.st_ino && a.st_dev == b.st_dev &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Seconds since `info` last changed.
double AgeSeconds(const struct stat& info) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<double>(now.tv_sec - info.st_ctim.tv_sec) +
         static_cast<double>(now.tv_nsec - info.st_ctim.tv_nsec) / 1e9;
}

}  // namespace

int RunRelayService(const Config& config, const DeviceAccess& devices,
                    const std::atomic<bool>& stop) {
  const std::optional<gid_t> gid = GroupId(config.group);
  if (!gid) {
    Log("the group to serve, \"%s\", is unknown", config.group.c_str());
    return 1;
  }
  if (!PrepareFolder(config, *gid)) return 1;
  // Held, never closed, for the life of the process: the sign that the service runs.
  const platform::OsHandle running =
      platform::HoldServiceLock(config.pipeFolder, devicelink::kPipeServiceName);
  if (running == platform::kInvalidOsHandle) {
    Log("cannot hold %s: another instance runs, or the folder is not ours",
        platform::ServiceLockPath(config.pipeFolder, devicelink::kPipeServiceName).c_str());
    return 1;
  }
  Log("serving group %s through %s", config.group.c_str(), config.pipeFolder.c_str());

  const auto shared = std::make_shared<Shared>(config, devices, stop, *gid);
  const std::string controlPath =
      platform::PipeSocketPath(config.pipeFolder, devicelink::kControlPipeName);
  struct stat served {};  // the control pipe connected to last
  std::uint8_t greeting = 0;
  platform::Clock& clock = platform::RealClock();

  while (!stop) {
    struct stat info {};
    if (::lstat(controlPath.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) &&
        !SameFile(info, served) && shared->sessions < config.maxSessions) {
      const int control = ConnectTo(controlPath);
      if (control >= 0) {
        served = info;
        greeting = static_cast<std::uint8_t>(greeting + 1);
        ++shared->sessions;
        std::thread([shared, control, s = greeting] {
          RunSession(*shared, control, s);
          --shared->sessions;
        }).detach();
      } else if (errno == ECONNREFUSED && AgeSeconds(info) > 2.0) {
        // Left behind by a library process that died during its handshake.
        Log("removing the stale control pipe");
        ::unlink(controlPath.c_str());
      }
    }
    clock.SleepMs(config.pollMs);
  }
  // Sessions still running end with the process.
  Log("stopping with %u session(s) open", shared->sessions.load());
  return 0;
}

}  // namespace relay
