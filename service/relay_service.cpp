// The relaying service: the watch on the pipe folder, the opening handshake from the service's
// side, and the two relays (raw bytes for serial ports, forwarded requests for SCSI devices).

#include "service/relay_service.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "devicelink/pipe_service.h"
#include "devicelink/platform_io.h"
#include "platform/clock.h"
#include "platform/named_pipe.h"
#include "platform/service_query.h"
#include "service/pipe_folder.h"
#include "service/scsi_commands.h"

namespace relay {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kRequestSize = 10;  // the E0 and A0 requests with their padding
constexpr std::uint8_t kAnswerTag = devicelink::kTagForwardedControl;
// The byte of a failure answer B2 00 00 00 01 xx.
constexpr std::uint8_t kFailMalformed = 1;    // the request makes no sense
constexpr std::uint8_t kFailDevice = 2;       // the device did not carry it out
constexpr std::uint8_t kFailUnsupported = 3;  // an operation or command not passed on
constexpr std::uint8_t kFailService = 4;      // the service could not carry it out (memory)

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

using platform::RealClock;

// A member of the served group: its folder, and whether one of its opens is in its handshake.
struct Member {
  uid_t uid = 0;
  OwnedFd folder;
  std::atomic<bool> handshaking{false};
};

// What every session reads; it lives as long as the last session thread that uses it.
struct Shared {
  Shared(const Config& c, const DeviceAccess& d, const std::atomic<bool>& s, gid_t g)
      : config(c), devices(d), stop(s), servedGid(g) {}
  const Config config;
  const DeviceAccess devices;
  const std::atomic<bool>& stop;  // main()'s flag, alive for the whole process
  const gid_t servedGid;

  // Relays running, per member and in all.
  std::mutex mutex;
  std::map<uid_t, std::uint32_t> relaysOf;
  std::uint32_t relays = 0;
  std::atomic<std::uint32_t> threads{0};  // session threads alive
};

// A relay's place under the limits, given back when the session ends.
class RelaySlot {
 public:
  RelaySlot(Shared& shared, uid_t uid) : shared_(shared), uid_(uid) {}
  RelaySlot(const RelaySlot&) = delete;
  RelaySlot& operator=(const RelaySlot&) = delete;
  ~RelaySlot() {
    if (!held_) return;
    std::lock_guard lock(shared_.mutex);
    --shared_.relays;
    if (--shared_.relaysOf[uid_] == 0) shared_.relaysOf.erase(uid_);
  }
  // Takes a place; false (and the reason logged) when the member or the service is full.
  bool Take() {
    std::lock_guard lock(shared_.mutex);
    std::uint32_t& mine = shared_.relaysOf[uid_];
    if (mine >= shared_.config.maxSessionsPerUser) {
      Log("session: refused an open of user %u: it has %u relays, the most one user may have",
          uid_, mine);
    } else if (shared_.relays >= shared_.config.maxSessions) {
      Log("session: refused an open of user %u: %u relays run, the most the service takes", uid_,
          shared_.relays);
    } else {
      ++mine;
      ++shared_.relays;
      held_ = true;
      return true;
    }
    if (mine == 0) shared_.relaysOf.erase(uid_);
    return false;
  }

 private:
  Shared& shared_;
  const uid_t uid_;
  bool held_ = false;
};

// The name of the device pipe of greeting `s`, device `type` and `number`.
std::string DevicePipeName(std::uint8_t s, std::uint8_t type, std::uint8_t number) {
  const std::uint8_t id[3] = {s, type, number};
  char hex[7];
  devicelink::HexText(hex, id, sizeof id);
  return std::string("T") + hex;
}

// Connects to the device pipe `name` in the member's folder once the library has created it.
OwnedFd ConnectDevicePipe(const Shared& shared, const Member& member, const std::string& name) {
  platform::Clock& clock = RealClock();
  const std::uint64_t deadline = clock.NowMs() + shared.config.handshakeLimitMs;
  const std::uint32_t pause = std::min<std::uint32_t>(shared.config.pollMs, 10);
  for (;;) {
    OwnedFd entry;
    struct stat info {};
    const EntryCheck check = OpenCheckedSocket(member.folder.Get(), name, member.uid, entry, info);
    if (check == EntryCheck::kRemoved) {
      Log("session: removed %s of user %u: not a socket of that user", name.c_str(), member.uid);
    }
    if (check == EntryCheck::kSocket) {
      OwnedFd pipe = ConnectChecked(entry, member.uid, deadline, shared.config.pollMs, shared.stop);
      if (pipe.Get() < 0) {
        Log("session: cannot connect to the device pipe %s of user %u: %s", name.c_str(),
            member.uid, std::strerror(errno));
      }
      RemoveIfSame(member.folder.Get(), name, info);  // served, or of no use
      return pipe;
    }
    if (clock.NowMs() >= deadline || shared.stop) {
      Log("session: the device pipe %s of user %u did not appear", name.c_str(), member.uid);
      return OwnedFd();
    }
    clock.SleepMs(pause);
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

    const bool direct = operation == devicelink::kForwardPassThroughDirect;
    if (operation != devicelink::kForwardPassThrough && !direct) {
      SendFailure(shared, pipe, kFailUnsupported);
      continue;
    }
    if (!TakeReaderCommand(std::span(block).first(inputSize))) {
      Log("session: refused a SCSI command that is not one of the reader's");
      SendFailure(shared, pipe, kFailUnsupported);
      continue;
    }
    if (!shared.devices.passThrough(device, block.data(), block.size(), direct)) {
      SendFailure(shared, pipe, kFailDevice);
      continue;
    }
    Bytes answer(devicelink::kEnvelopeHeaderSize + outputSize);
    devicelink::PutEnvelopeHeader(answer.data(), kAnswerTag, outputSize);
    std::copy_n(block.begin(), outputSize, answer.begin() + devicelink::kEnvelopeHeaderSize);
    if (!WriteAll(pipe, answer.data(), answer.size(), config.requestLimitMs)) return;
  }
}

// The stage a session has reached, for the failure answer when something gives way under it
// (a raw serial relay has none: its bytes are the reader's).
enum class Stage { kControl, kOpen, kRelay, kRawRelay };

// The open request on the device pipe, the device opened, the answer, the relay.
void ServeDevice(const Shared& shared, int pipe, std::uint8_t type, std::uint8_t number,
                 Stage& stage) {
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
    const bool listed = std::find(config.serialPorts.begin(), config.serialPorts.end(), number) !=
                        config.serialPorts.end();
    if (!listed) Log("session: COM%u is not among the configured serial ports", number);
    const platform::OsHandle port = baud == 0 || !listed
                                        ? platform::kInvalidOsHandle
                                        : shared.devices.openSerial(number, baud, parity);
    if (port == platform::kInvalidOsHandle) {
      Log("session: COM%u at rate code %u cannot be opened", number, setting1);
      SendOneByte(pipe, devicelink::kTagOpenAnswer, 0, config.handshakeLimitMs);
      return;
    }
    struct Closer {
      const Shared& shared;
      platform::OsHandle port;
      ~Closer() { shared.devices.closeSerial(port); }
    } closer{shared, port};
    if (SendOneByte(pipe, devicelink::kTagOpenAnswer, 1, config.handshakeLimitMs)) {
      stage = Stage::kRawRelay;
      Log("session: relaying COM%u at %u baud, parity %c", number, baud, parity);
      RelaySerial(shared, pipe, static_cast<int>(port));
    }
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
    struct Closer {
      const Shared& shared;
      platform::OsHandle device;
      ~Closer() { shared.devices.closeScsi(device); }
    } closer{shared, device};
    if (SendOneByte(pipe, devicelink::kTagOpenAnswer, 1, config.handshakeLimitMs)) {
      stage = Stage::kRelay;
      Log("session: relaying %s %u", cdrom ? "cdrom" : "flashdisk", number);
      RelayScsi(shared, pipe, device);
    }
    return;
  }
  // USB, vendor-driver and HID readers are not served through the pipes.
  Log("session: device type %u is not served", type);
  SendOneByte(pipe, devicelink::kTagOpenAnswer, 0, config.handshakeLimitMs);
}

// Ends a member's handshake when the session leaves it, however it leaves.
class Handshaking {
 public:
  explicit Handshaking(Member& member) : member_(member) {}
  Handshaking(const Handshaking&) = delete;
  Handshaking& operator=(const Handshaking&) = delete;
  ~Handshaking() { End(); }
  void End() { member_.handshaking = false; }

 private:
  Member& member_;
};

// One library process's open, from the connect to the control pipe `entry` (checked, of the
// member) to the end of the relay.
void RunSession(Shared& shared, Member& member, const OwnedFd& entry, const struct stat& info,
                std::uint8_t s) {
  const Config& config = shared.config;
  Handshaking handshake(member);
  Stage stage = Stage::kControl;
  OwnedFd controlPipe;
  OwnedFd devicePipe;
  try {
    const std::uint64_t deadline = RealClock().NowMs() + config.handshakeLimitMs;
    controlPipe = ConnectChecked(entry, member.uid, deadline, config.pollMs, shared.stop);
    if (controlPipe.Get() < 0) {
      Log("session: cannot connect to the control pipe of user %u: %s", member.uid,
          std::strerror(errno));
    }
    // Served, or given the whole limit in vain (left behind by a library that died during its
    // handshake, or a listener that never takes a connection): the entry goes.
    RemoveIfSame(member.folder.Get(), platform::PipeEntryName(devicelink::kControlPipeName), info);
    const int control = controlPipe.Get();
    if (control < 0) return;
    const std::optional<ucred> library = PeerOf(control);
    if (!library) return;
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

    devicePipe = ConnectDevicePipe(shared, member, DevicePipeName(s, type, number));
    const int device = devicePipe.Get();
    if (device < 0) return;
    // The device pipe must be the same process's: another process of the member could have
    // put a pipe of that name there first.
    const std::optional<ucred> owner = PeerOf(device);
    const bool sameProcess = owner && owner->pid == library->pid && owner->uid == library->uid;
    if (!sameProcess) Log("session: the device pipe is not process %d's; refused", library->pid);
    const bool known = type >= devicelink::kPipeDeviceSerial && type <= devicelink::kPipeDeviceHid;
    RelaySlot slot(shared, member.uid);
    const bool accepted = sameProcess && known && slot.Take();
    if (!SendOneByte(control, devicelink::kTagDeviceAnswer, accepted ? 1 : 0,
                     config.handshakeLimitMs) ||
        !accepted) {
      return;
    }
    controlPipe.Reset();  // the library closes its end after this answer
    handshake.End();      // the member's next open may begin
    stage = Stage::kOpen;
    ServeDevice(shared, device, type, number, stage);
  } catch (const std::exception& e) {
    // Memory or a resource ran out: this session ends with the failure answer of its stage.
    Log("session of user %u ended: %s", member.uid, e.what());
    if (stage == Stage::kControl && controlPipe.Get() >= 0) {
      SendOneByte(controlPipe.Get(), devicelink::kTagDeviceAnswer, 0, config.handshakeLimitMs);
    } else if (stage == Stage::kOpen) {
      SendOneByte(devicePipe.Get(), devicelink::kTagOpenAnswer, 0, config.handshakeLimitMs);
    } else if (stage == Stage::kRelay) {
      SendFailure(shared, devicePipe.Get(), kFailService);
    }
  }
}

// ---------------------------------------------------------------------------------------
// The members and their folders

class Members {
 public:
  Members(const Shared& shared, int top) : shared_(shared), top_(top) {}

  // Looks the group's members up and makes (or removes) their folders.
  void Rescan() {
    const std::set<uid_t> now = MembersOf(shared_.servedGid);
    for (auto it = members_.begin(); it != members_.end();) {
      if (now.count(it->first) != 0) {
        ++it;
        continue;
      }
      Log("user %u is no longer a member of group %s; its folder goes", it->first,
          shared_.config.group.c_str());
      RemoveUserFolder(top_, it->first);
      it = members_.erase(it);
    }
    for (const uid_t uid : now) {
      if (members_.count(uid) != 0) continue;
      std::string error;
      OwnedFd folder = OpenUserFolder(top_, uid, error);
      if (folder.Get() < 0) {
        Log("%s", error.c_str());
        continue;
      }
      auto member = std::make_shared<Member>();
      member->uid = uid;
      member->folder = std::move(folder);
      members_.emplace(uid, Entry{std::move(member), {}});
    }
  }

  // The state of one member as the watch sees it: its record and the control pipe it served
  // last.
  struct Entry {
    std::shared_ptr<Member> member;
    struct stat served {};
  };
  std::map<uid_t, Entry>& All() { return members_; }

 private:
  const Shared& shared_;
  const int top_;
  std::map<uid_t, Entry> members_;
};

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_ino == b.st_ino && a.st_dev == b.st_dev &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Starts the session of the member's control pipe `entry` on a thread of its own. When no
// thread can be made the open is ended at once: one connect that does not wait, closed
// again, so the library's greeting read ends.
void StartSession(const std::shared_ptr<Shared>& shared, const std::shared_ptr<Member>& member,
                  std::shared_ptr<OwnedFd> entry, const struct stat& info, std::uint8_t s) {
  member->handshaking = true;
  try {
    ++shared->threads;
    std::thread([shared, member, entry, info, s] {
      RunSession(*shared, *member, *entry, info, s);
      --shared->threads;
    }).detach();
  } catch (const std::exception& e) {
    --shared->threads;
    Log("session: no thread for an open of user %u (%s); refused", member->uid, e.what());
    ConnectChecked(*entry, member->uid, 0, 0, shared->stop);
    RemoveIfSame(member->folder.Get(), platform::PipeEntryName(devicelink::kControlPipeName), info);
    member->handshaking = false;
  }
}

}  // namespace

int RunRelayService(const Config& config, const DeviceAccess& devices,
                    const std::atomic<bool>& stop) {
  const std::optional<gid_t> gid = GroupId(config.group);
  if (!gid) {
    Log("the group to serve, \"%s\", is unknown", config.group.c_str());
    return 1;
  }
  std::string error;
  const OwnedFd top = OpenPipeFolder(config.pipeFolder, error);
  if (top.Get() < 0) {
    Log("%s", error.c_str());
    return 1;
  }
  const auto shared = std::make_shared<Shared>(config, devices, stop, *gid);
  Members members(*shared, top.Get());
  members.Rescan();  // before the lock: a library that sees the service run finds its folder
  // Held, never closed, for the life of the process: the sign that the service runs.
  const platform::OsHandle running =
      platform::HoldServiceLock(config.pipeFolder, devicelink::kPipeServiceName);
  if (running == platform::kInvalidOsHandle) {
    Log("cannot hold %s: another instance runs, or the folder is not ours",
        platform::ServiceLockPath(config.pipeFolder, devicelink::kPipeServiceName).c_str());
    return 1;
  }
  Log("serving %zu member(s) of group %s through %s", members.All().size(),
      config.group.c_str(), config.pipeFolder.c_str());
  const std::string controlName = platform::PipeEntryName(devicelink::kControlPipeName);
  std::uint8_t greeting = 0;
  platform::Clock& clock = RealClock();
  std::uint64_t rescanAt = clock.NowMs() + config.memberRescanMs;

  while (!stop) {
    try {
      if (clock.NowMs() >= rescanAt) {
        members.Rescan();
        rescanAt = clock.NowMs() + config.memberRescanMs;
      }
      for (auto& [uid, watched] : members.All()) {
        if (watched.member->handshaking) continue;
        auto entry = std::make_shared<OwnedFd>();
        struct stat info {};
        const EntryCheck check =
            OpenCheckedSocket(watched.member->folder.Get(), controlName, uid, *entry, info);
        if (check == EntryCheck::kRemoved) {
          Log("removed the control pipe of user %u: not a socket of that user", uid);
        }
        if (check != EntryCheck::kSocket || SameFile(info, watched.served)) continue;
        watched.served = info;
        greeting = static_cast<std::uint8_t>(greeting + 1);
        StartSession(shared, watched.member, std::move(entry), info, greeting);
      }
    } catch (const std::exception& e) {
      Log("the watch on the folders met %s; it goes on", e.what());
    }
    clock.SleepMs(config.pollMs);
  }
  // Sessions still running end with the process.
  Log("stopping with %u session thread(s) running", shared->threads.load());
  return 0;
}

}  // namespace relay
