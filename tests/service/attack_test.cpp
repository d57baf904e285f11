// The relaying service against hostile members: one member of the served group (nogroup,
// users from the user database) attacks while another opens and exchanges through the real
// library. Every attack must cost the attacker alone, within the limits.

#include <fcntl.h>
#include <stdio.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "devicelink/device_link.h"
#include "devicelink/pipe_service.h"
#include "platform/named_pipe.h"
#include "service_fixture.h"

namespace {

using namespace servicetest;
namespace fs = std::filesystem;

constexpr char kControl[] = "DeDaduroZodi";

// A Unix socket bound at `path` and listening with `backlog`; -1 on failure.
int Listen(const std::string& path, int backlog) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Mode 0660 as the library gives its sockets: the service's user may connect.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(path.c_str(), 0660) != 0 || ::listen(fd, backlog) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int ConnectTo(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// One open of flashdisk1 through the service and one exchange with the simulated reader:
// 0 when both worked, 1 when the open failed, 2 when the exchange did.
int OpenAndExchange() {
  DeviceHandle* h = devicelink::PipeServiceOpen("flashdisk1", 0, 0);
  if (!IsValidHandle(h)) return 1;
  const std::uint8_t command[5] = {0x80, 0x19, 0x00, 0x00, 0x07};
  std::uint8_t answer[64];
  std::uint8_t answerLen = 0;
  const std::uint32_t status = DeviceExchange(h, 5, command, &answerLen, answer, sizeof answer);
  DeviceClose(h);
  return status == 0x9000 ? 0 : 2;
}

// The service's peak resident memory (kB) and thread count, sampled while a test runs.
class ServiceSampler {
 public:
  explicit ServiceSampler(pid_t service)
      : thread_([this, service] {
          while (!done_) {
            std::ifstream in("/proc/" + std::to_string(service) + "/status");
            std::string line;
            while (std::getline(in, line)) {
              if (line.rfind("VmHWM:", 0) == 0) peakKb_ = std::max(peakKb_.load(), std::stoul(line.substr(6)));
              if (line.rfind("Threads:", 0) == 0) peakThreads_ = std::max(peakThreads_.load(), std::stoul(line.substr(8)));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
        }) {}
  ~ServiceSampler() { Stop(); }
  void Stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }
  unsigned long PeakKb() const { return peakKb_; }
  unsigned long PeakThreads() const { return peakThreads_; }

 private:
  std::atomic<bool> done_{false};
  std::atomic<unsigned long> peakKb_{0}, peakThreads_{0};
  std::thread thread_;
};

// The service serving nogroup, whose members from the user database play attacker and victim.
class Attack : public RelayService {
 protected:
  void SetUp() override {
    RelayService::SetUp();
    members_ = NogroupMembers();
    ASSERT_GE(members_.size(), 2u) << "the user database needs two users of group nogroup";
    attacker_ = members_[0];
    victim_ = members_[1];
  }
  void StartFor(const std::string& config = "") { StartService({"--simulated-scsi"}, "nogroup", config); }
  std::string FolderOf(uid_t uid) const { return folder_ + "/" + std::to_string(uid); }
  // The victim's opens, in a child of its own: each must work.
  void VictimIsServed(int opens = 1) {
    const auto start = Clock::now();
    const pid_t victim = AsMember(victim_, [opens] {
      for (int i = 0; i < opens; ++i) {
        if (const int failed = OpenAndExchange(); failed != 0) return failed;
      }
      return 0;
    });
    EXPECT_EQ(ExitOf(victim), 0) << "the victim's open or exchange failed";
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(opens * kLimitMs));
  }

  std::vector<uid_t> members_;
  uid_t attacker_ = 0, victim_ = 0;
};

// Another member's folder is closed to the attacker: no socket, file, link or lock of the
// victim's pipe names, nothing in the pipe folder itself.
TEST_F(Attack, NoMemberReachesAnothersPipesOrLock) {
  StartFor();
  const std::string victimFolder = FolderOf(victim_);
  const std::string top = folder_;
  const pid_t attacker = AsMember(attacker_, [&] {
    int reached = 0;
    for (const std::string& in : {victimFolder, top}) {
      const std::string path = in + "/" + kControl;
      if (const int fd = Listen(path, 4); fd >= 0) ++reached;
      if (const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0666); fd >= 0) ++reached;
      if (::symlink("/tmp", (path + ".link").c_str()) == 0) ++reached;
      const int lock = ::open((path + ".lock").c_str(), O_RDONLY | O_CREAT, 0644);
      if (lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) == 0) ++reached;
    }
    return reached;
  });
  EXPECT_EQ(ExitOf(attacker), 0) << "the attacker placed or locked something";
  VictimIsServed();
}

// In its own folder a member's plain file or link named like the control pipe is removed,
// and the service never connects where a link points.
TEST_F(Attack, FilesAndLinksInPlaceOfTheControlPipeAreRemovedNeverFollowed) {
  // A socket the service's user could reach, in a folder the attacker cannot enter: what a
  // link would steer the service to.
  const std::string hidden = root_ + "/hidden";
  fs::create_directory(hidden);
  ASSERT_EQ(::chown(hidden.c_str(), ServiceUid(), ServiceUid()), 0);
  ASSERT_EQ(::chmod(hidden.c_str(), 0700), 0);
  const int target = Listen(hidden + "/target", 64);
  ASSERT_GE(target, 0);
  ASSERT_EQ(::chmod((hidden + "/target").c_str(), 0666), 0);
  StartFor();

  const std::string mine = FolderOf(attacker_) + "/" + kControl;
  const std::string targetPath = hidden + "/target";
  const pid_t attacker = AsMember(attacker_, [&] {
    const auto removedWithin = [&](int ms) {
      const auto end = Clock::now() + std::chrono::milliseconds(ms);
      struct stat info {};
      while (::lstat(mine.c_str(), &info) == 0) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      return true;
    };
    const int file = ::open(mine.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (file < 0) return 10;
    ::close(file);
    if (!removedWithin(kLimitMs)) return 11;
    if (::symlink(targetPath.c_str(), mine.c_str()) != 0) return 12;
    if (!removedWithin(kLimitMs)) return 13;

    // A socket of the attacker's own and a link, swapped under the name again and again: the
    // service connects only to the socket it checked. A connection the attacker gets is put
    // down at once, so the service tries often.
    const std::string other = mine + ".other";
    const std::string dir = FolderOf(attacker_);
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    std::vector<int> sockets;
    const auto end = Clock::now() + std::chrono::milliseconds(1500);
    for (int i = 0; i < 20000 && Clock::now() < end; ++i) {
      struct stat info {};
      if (::lstat(mine.c_str(), &info) != 0) {
        const int fd = Listen(mine, 4);
        if (fd >= 0 && ::fcntl(fd, F_SETFL, O_NONBLOCK) == 0) sockets.push_back(fd);
        if (sockets.size() > 16) {
          ::close(sockets.front());
          sockets.erase(sockets.begin());
        }
      }
      if (::lstat(other.c_str(), &info) != 0) ::symlink(targetPath.c_str(), other.c_str());
      ::renameat2(dirFd, kControl, dirFd, (std::string(kControl) + ".other").c_str(),
                  RENAME_EXCHANGE);
      for (const int fd : sockets) {
        const int taken = ::accept(fd, nullptr, nullptr);
        if (taken >= 0) ::close(taken);
      }
    }
    return 0;
  });
  EXPECT_EQ(ExitOf(attacker), 0) << "a file or link in place of the control pipe stayed";
  ASSERT_EQ(::fcntl(target, F_SETFL, O_NONBLOCK), 0);
  const int reached = ::accept(target, nullptr, nullptr);
  EXPECT_LT(reached, 0) << "the service connected where a link pointed";
  ::close(target);
  VictimIsServed();
}

// A listener that never takes a connection and whose backlog is full: the service's connect
// to it is given up within the handshake limit, and nobody else waits for it.
TEST_F(Attack, AFullBacklogCostsOnlyItsOwnerAndOnlyTheLimit) {
  StartFor();
  const std::string mine = FolderOf(attacker_) + "/" + kControl;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t attacker = AsMember(attacker_, [&] {
    const int fd = Listen(mine, 0);
    if (fd < 0 || ConnectTo(mine) < 0) return 10;  // the one place in the backlog, taken
    ::write(ready[1], "x", 1);
    // The service gives the entry up within its limit (and removes it)...
    const auto end = Clock::now() + std::chrono::milliseconds(3 * kLimitMs);
    struct stat info {};
    while (::lstat(mine.c_str(), &info) == 0) {
      if (Clock::now() > end) return 11;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // ...and serves the attacker's next open as anyone's.
    return OpenAndExchange() == 0 ? 0 : 12;
  });
  char x = 0;
  ASSERT_EQ(::read(ready[0], &x, 1), 1);
  VictimIsServed(3);
  EXPECT_EQ(ExitOf(attacker), 0) << "the full backlog held the service beyond its limit";
}

// The same on the device pipe: a library of the attacker's that answers the greeting and then
// puts up a device pipe whose backlog is full. The service gives it up within the handshake
// limit and hangs up; the victim is served meanwhile.
TEST_F(Attack, AFullBacklogOnTheDevicePipeCostsOnlyTheLimit) {
  StartFor();
  const std::string folder = folder_, mine = FolderOf(attacker_);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t attacker = AsMember(attacker_, [&] {
    platform::NamedPipe& pipes = platform::RealNamedPipe();
    const platform::OsHandle control = pipes.Create(folder, devicelink::kControlPipeName);
    std::uint8_t greeting[6];
    std::uint32_t got = 0;
    if (control == platform::kInvalidOsHandle || pipes.Connect(control, kLimitMs) != platform::PipeIo::kOk ||
        pipes.Read(control, greeting, 6, &got, kLimitMs) != platform::PipeIo::kOk || got != 6) {
      return 10;
    }
    const std::uint8_t id[3] = {greeting[5], 3, 1};
    char hex[7];
    devicelink::HexText(hex, id, 3);
    const std::string device = mine + "/T" + hex;
    if (Listen(device, 0) < 0 || ConnectTo(device) < 0) return 11;
    const std::uint8_t request[10] = {0xE0, 0, 0, 0, 3, greeting[5], 3, 1, 0, 0};
    if (!pipes.Write(control, request, sizeof request, kLimitMs)) return 12;
    ::write(ready[1], "x", 1);
    // The service hangs up the control pipe once it has given the device pipe up.
    const auto start = Clock::now();
    std::uint8_t answer[6];
    const platform::PipeIo io = pipes.Read(control, answer, sizeof answer, &got, 3 * kLimitMs);
    if (io != platform::PipeIo::kEnded) return 13;
    return Clock::now() - start < std::chrono::milliseconds(2 * kLimitMs) ? 0 : 14;
  });
  char x = 0;
  ASSERT_EQ(::read(ready[0], &x, 1), 1);
  VictimIsServed(3);
  EXPECT_EQ(ExitOf(attacker), 0) << "the full backlog of the device pipe held the session beyond its limit";
}

// Control pipes that a member connects and then leaves half-open, one after another: the
// other member's opens are served within the handshake limit throughout, and the attacker's
// handshakes are taken one at a time (no thread piles up for them).
TEST_F(Attack, HalfOpenControlPipesOfOneMemberDoNotDelayAnother) {
  StartFor();
  ServiceSampler sampler(service_.Pid());
  int stop[2];
  ASSERT_EQ(::pipe(stop), 0);
  const std::string folder = folder_;
  const pid_t attacker = AsMember(attacker_, [&] {
    ::close(stop[1]);
    platform::NamedPipe& pipes = platform::RealNamedPipe();
    std::vector<platform::OsHandle> held;
    for (int i = 0; i < 500; ++i) {
      pollfd p{stop[0], POLLIN, 0};
      if (::poll(&p, 1, 0) > 0) break;
      const platform::OsHandle pipe = pipes.Create(folder, devicelink::kControlPipeName);
      if (pipe == platform::kInvalidOsHandle) continue;
      if (pipes.Connect(pipe, kLimitMs) == platform::PipeIo::kOk) held.push_back(pipe);
      else pipes.Close(pipe);
    }
    return held.empty() ? 10 : 0;
  });
  ::close(stop[0]);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  VictimIsServed(5);
  ::close(stop[1]);
  EXPECT_EQ(ExitOf(attacker), 0) << "the attacker never got a control pipe connected";
  sampler.Stop();
  // The watch, a handshake of each member, the victim's relay.
  EXPECT_LE(sampler.PeakThreads(), 1u + members_.size() + 1u);
}

// Relays per member and in all: a member that holds all it may gets E1 00 for the next open
// at once, the others are served until the service is full.
TEST_F(Attack, RelaysAreLimitedPerMemberAndInAll) {
  ASSERT_GE(members_.size(), 3u) << "the user database needs three users of group nogroup";
  StartFor("max-sessions-per-user = 4\nmax-sessions = 6\n");
  // Holds `count` opens as `uid`: reports on `report` how many worked and whether every
  // refusal came at once, then keeps them until `release` closes.
  int report[2], release[2];
  ASSERT_EQ(::pipe(report), 0);
  ASSERT_EQ(::pipe(release), 0);
  const auto holder = [&](uid_t uid, int count) {
    return AsMember(uid, [count, report, release] {
      ::close(release[1]);
      int opened = 0;
      bool prompt = true;
      for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        if (IsValidHandle(devicelink::PipeServiceOpen("flashdisk1", 0, 0))) ++opened;
        else prompt = prompt && Clock::now() - start < std::chrono::milliseconds(kLimitMs);
      }
      const char result[2] = {static_cast<char>(opened), prompt ? 'y' : 'n'};
      ::write(report[1], result, 2);
      char x;
      ::read(release[0], &x, 1);  // returns at the end of file: released
      return 0;
    });
  };
  const auto result = [&] {
    char r[2] = {};
    EXPECT_EQ(::read(report[0], r, 2), 2);
    return std::make_pair(int{r[0]}, r[1] == 'y');
  };
  const pid_t greedy = holder(attacker_, 33);
  EXPECT_EQ(result(), std::make_pair(4, true)) << "33 opens of one member";
  VictimIsServed();  // its fifth relay of six, closed again
  const pid_t third = holder(members_[2], 3);
  EXPECT_EQ(result(), std::make_pair(2, true)) << "the service holds six relays in all";
  ::close(release[1]);
  EXPECT_EQ(ExitOf(greedy), 0);
  EXPECT_EQ(ExitOf(third), 0);
}

// A thread that cannot be made ends that one open at once; the service goes on and serves
// the next open when threads can be made again.
TEST_F(Attack, AThreadThatCannotBeMadeEndsOnlyThatOpen) {
  // The service's user may have 8 processes and threads; 8 idle processes of that user take
  // them all for a while.
  constexpr int kLimit = 8;
  service_.SetProcessLimit(kLimit);
  StartFor();
  const uid_t serviceUid = ServiceUid();
  std::vector<pid_t> fillers;
  for (int i = 0; i < kLimit; ++i) {
    const pid_t filler = ::fork();
    ASSERT_GE(filler, 0);
    if (filler == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::setresgid(serviceUid, serviceUid, serviceUid) != 0 ||
          ::setresuid(serviceUid, serviceUid, serviceUid) != 0) {
        ::_exit(1);
      }
      ::pause();
      ::_exit(0);
    }
    fillers.push_back(filler);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto start = Clock::now();
  const pid_t refused = AsMember(victim_, [] { return OpenAndExchange(); });
  EXPECT_EQ(ExitOf(refused), 1) << "the open should fail";
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kLimitMs / 2))
      << "the open was left to run into its limit";
  for (const pid_t filler : fillers) {
    ::kill(filler, SIGKILL);
    ::waitpid(filler, nullptr, 0);
  }
  EXPECT_FALSE(service_.Exited());
  VictimIsServed();
}

// A socket file of one member that a process of another user listens on (the file bound as
// the member, the listen done as the other): the peer is not the folder's member, so the
// service closes the connection without a greeting.
TEST_F(Attack, APeerOtherThanTheFoldersMemberIsNotGreeted) {
  StartFor();
  const std::string mine = FolderOf(attacker_) + "/" + kControl;
  const uid_t attacker = attacker_, other = victim_;
  const pid_t impostor = ::fork();
  ASSERT_GE(impostor, 0);
  if (impostor == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const gid_t groups[1] = {65534};
    if (::setgroups(1, groups) != 0 || ::setegid(65534) != 0 || ::seteuid(attacker) != 0) ::_exit(10);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    mine.copy(address.sun_path, sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(mine.c_str(), 0660) != 0) {
      ::_exit(11);
    }
    if (::seteuid(0) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
        ::setresuid(other, other, other) != 0 || ::listen(fd, 4) != 0) {
      ::_exit(12);
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 2 * kLimitMs) <= 0) ::_exit(13);  // the service never came
    const int connection = ::accept(fd, nullptr, nullptr);
    std::uint8_t greeting[6];
    pollfd q{connection, POLLIN, 0};
    const bool greeted = ::poll(&q, 1, kLimitMs) > 0 && ::recv(connection, greeting, 6, 0) > 0;
    ::_exit(greeted ? 1 : 0);
  }
  const int result = ExitOf(impostor);
  EXPECT_EQ(result, 0) << (result == 1 ? "the service greeted another user's listener" : "setting up failed");
  VictimIsServed();
}

// A forwarded request that announces a 4 GiB answer is refused before anything is allocated
// (B2 00 00 00 01 01), and the service serves on.
TEST_F(Attack, AHugeAnswerSizeIsRefusedBeforeAnythingIsAllocated) {
  StartService({"--simulated-scsi"});
  DeviceHandle* h = devicelink::PipeServiceOpen("flashdisk1", 0, 0);
  ASSERT_TRUE(IsValidHandle(h));
  Bytes request = {0xDB, 0x00, 0x00, 0x00, 0x2C, 0xFF, 0xFF, 0xFF, 0xF0, 0x03};
  const Bytes block = PassThroughBlock(true, {0x80, 0x19, 0x00, 0x00, 0x00});
  request.insert(request.end(), block.begin(), block.begin() + 44);
  platform::NamedPipe& pipes = platform::RealNamedPipe();
  ASSERT_TRUE(pipes.Write(h->osHandle, request.data(), static_cast<std::uint32_t>(request.size()), 1000));
  const Bytes answer = ReadSome(static_cast<int>(h->osHandle), 6, kLimitMs);
  EXPECT_EQ(answer, (Bytes{0xB2, 0x00, 0x00, 0x00, 0x01, 0x01}));
  DeviceClose(h);
  EXPECT_EQ(OpenAndExchange(), 0);
  EXPECT_FALSE(service_.Exited());
}

// A device pipe put up by another process of the same user is not the asking process's: the
// device request is answered E1 00 and nothing is opened for it.
TEST_F(Attack, ADevicePipeOfAnotherProcessOfTheSameUserIsRefused) {
  StartService({"--simulated-scsi"});
  platform::NamedPipe& pipes = platform::RealNamedPipe();
  const platform::OsHandle control = pipes.Create(folder_, devicelink::kControlPipeName);
  ASSERT_NE(control, platform::kInvalidOsHandle);
  ASSERT_EQ(pipes.Connect(control, kLimitMs), platform::PipeIo::kOk);
  std::uint8_t greeting[6] = {};
  std::uint32_t got = 0;
  ASSERT_EQ(pipes.Read(control, greeting, 6, &got, kLimitMs), platform::PipeIo::kOk);
  ASSERT_EQ(got, 6u);
  const std::uint8_t s = greeting[5];
  const std::uint8_t id[3] = {s, 3, 1};
  char hex[7];
  devicelink::HexText(hex, id, 3);
  const std::string deviceName = std::string("\\\\.\\pipe\\T") + hex;

  // The other process (same user) puts the device pipe up before the request is sent.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const std::string folder = folder_;
  const pid_t other = ::fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    const platform::OsHandle device = pipes.Create(folder, deviceName);
    ::write(ready[1], "x", 1);
    if (device == platform::kInvalidOsHandle) ::_exit(10);
    if (pipes.Connect(device, 2 * kLimitMs) != platform::PipeIo::kOk) ::_exit(11);
    std::uint8_t open[10];
    // The service must not go on with the open request's answer on it.
    const platform::PipeIo io = pipes.Read(device, open, sizeof open, &got, kLimitMs);
    ::_exit(io == platform::PipeIo::kOk && got > 0 ? 12 : 0);
  }
  char x;
  ASSERT_EQ(::read(ready[0], &x, 1), 1);
  const std::uint8_t request[10] = {0xE0, 0x00, 0x00, 0x00, 0x03, s, 0x03, 0x01, 0, 0};
  ASSERT_TRUE(pipes.Write(control, request, sizeof request, kLimitMs));
  std::uint8_t answer[6] = {};
  ASSERT_EQ(pipes.Read(control, answer, 6, &got, 2 * kLimitMs), platform::PipeIo::kOk);
  EXPECT_EQ(Bytes(answer, answer + got), (Bytes{0xE1, 0x00, 0x00, 0x00, 0x01, 0x00}));
  pipes.Close(control);
  EXPECT_EQ(ExitOf(other), 0);
}

// Bounded soak: four client processes (of two members) run 50 sessions each, in turn
// complete, abandoned in the handshake, closed at once, with an oversized request and with a
// refused command, while a third member opens and exchanges throughout: every one of its
// opens works, and the service's threads stay within its limits.
TEST_F(Attack, SoakOfManySessionsLeavesTheLegitimateMemberServed) {
  ASSERT_GE(members_.size(), 3u) << "the user database needs three users of group nogroup";
  StartFor();
  ServiceSampler sampler(service_.Pid());
  const std::string folder = folder_;
  const auto load = [folder] {
    platform::NamedPipe& pipes = platform::RealNamedPipe();
    for (int i = 0; i < 50; ++i) {
      switch (i % 5) {
        case 0:
          OpenAndExchange();
          break;
        case 1: {  // abandoned after the greeting
          const platform::OsHandle pipe = pipes.Create(folder, devicelink::kControlPipeName);
          if (pipe != platform::kInvalidOsHandle && pipes.Connect(pipe, kLimitMs) == platform::PipeIo::kOk) {
            std::uint8_t greeting[6];
            std::uint32_t got = 0;
            pipes.Read(pipe, greeting, sizeof greeting, &got, kLimitMs);
          }
          if (pipe != platform::kInvalidOsHandle) pipes.Close(pipe);
          break;
        }
        case 2:
          if (DeviceHandle* h = devicelink::PipeServiceOpen("cdrom1", 0, 0); IsValidHandle(h)) DeviceClose(h);
          break;
        case 3:
          if (DeviceHandle* h = devicelink::PipeServiceOpen("flashdisk1", 0, 0); IsValidHandle(h)) {
            const std::uint8_t huge[10] = {0xDB, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00, 0x03};
            pipes.Write(h->osHandle, huge, sizeof huge, kLimitMs);
            DeviceClose(h);
          }
          break;
        case 4:
          if (DeviceHandle* h = devicelink::PipeServiceOpen("flashdisk1", 0, 0); IsValidHandle(h)) {
            Bytes block = PassThroughBlock(true, {0x80});
            block[28] = 0x2A;  // WRITE (10)
            std::uint32_t returned = 0;
            devicelink::ForwardDeviceControl(h->osHandle, 0x4D004, block.data(), 65616, block.data(), 65616,
                                             &returned);
            DeviceClose(h);
          }
          break;
      }
    }
    return 0;
  };
  const auto start = Clock::now();
  std::vector<pid_t> loaders;
  for (const uid_t uid : {attacker_, members_[2], attacker_, members_[2]}) loaders.push_back(AsMember(uid, load));
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  int stop[2];
  ASSERT_EQ(::pipe(stop), 0);
  const pid_t legitimate = AsMember(victim_, [&] {
    ::close(stop[1]);
    int opens = 0, failures = 0;
    for (;;) {
      pollfd p{stop[0], POLLIN, 0};
      if (::poll(&p, 1, 0) > 0) break;
      ++opens;
      if (OpenAndExchange() != 0) ++failures;
    }
    const int result[2] = {opens, failures};
    ::write(report[1], result, sizeof result);
    return 0;
  });
  ::close(stop[0]);
  for (const pid_t loader : loaders) EXPECT_EQ(ExitOf(loader), 0);
  const auto took = Clock::now() - start;
  ::close(stop[1]);
  int result[2] = {};
  EXPECT_EQ(::read(report[0], result, sizeof result), static_cast<ssize_t>(sizeof result));
  EXPECT_EQ(ExitOf(legitimate), 0);
  sampler.Stop();
  EXPECT_LT(took, std::chrono::seconds(60));
  EXPECT_GT(result[0], 0);
  EXPECT_EQ(result[1], 0) << "opens of the legitimate member that failed, of " << result[0];
  // The watch, one handshake per member, and the relays.
  EXPECT_LE(sampler.PeakThreads(), 1u + members_.size() + 64u);
  EXPECT_FALSE(service_.Exited());
  std::printf("soak: %d legitimate opens, 200 other sessions in %lld ms; service peak %lu kB "
              "resident, %lu threads\n",
              result[0], static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()),
              sampler.PeakKb(), sampler.PeakThreads());
  RecordProperty("service_peak_kb", std::to_string(sampler.PeakKb()));
  RecordProperty("service_peak_threads", std::to_string(sampler.PeakThreads()));
}

}  // namespace
