// The relaying service end to end: the real service program, the library's pipe service
// over real Unix sockets in a temporary pipe folder, a serial reader on reader-emulator's
// pseudo-terminal and SCSI readers through the service's simulated SCSI devices.

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <iterator>
#include <mutex>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "devicelink/device_link.h"
#include "devicelink/pipe_service.h"
#include "devicelink/state.h"
#include "platform/named_pipe.h"
#include "platform/service_query.h"
#include "service/relay_service.h"
#include "support/emulator_process.h"
#include "support/pseudo_terminal.h"
#include "service_fixture.h"
#include "support/temp_folder.h"

namespace {

using namespace servicetest;

TEST_F(RelayService, SerialReaderOnThePseudoTerminalThroughTheService) {
  testsupport::EmulatorProcess emulator;
  ASSERT_TRUE(emulator.Start({"--serial", "plain"})) << emulator.Error();
  // The service's user may use the port; com3 is listed and has an alias, com4 is listed
  // without one (no fallback to /dev/ttyS3), com5 has one but is not listed.
  ASSERT_EQ(::chown(emulator.Ready().c_str(), ServiceUid(), ServiceUid()), 0);
  fs::create_symlink(emulator.Ready(), aliases_ + "/com3");
  fs::create_symlink(emulator.Ready(), aliases_ + "/com5");
  StartService({}, GroupOfThisProcess(), "serial-ports = com3 com4\n");

  DeviceHandle* h = devicelink::PipeServiceOpen("com3", 57600, 'E');
  ASSERT_TRUE(IsValidHandle(h));
  EXPECT_EQ(h->kind, kKindSerialShort);
  EXPECT_EQ(h->target, 0x12);

  // The identification command in a short frame, byte for byte through the relay.
  const Bytes frame = {0x12, 0x00, 0x05, 0x00, 0x19, 0x00, 0x00, 0x00, 0x0E};
  std::uint32_t written = 0;
  ASSERT_TRUE(devicelink::GetState().platform.byteStream->Write(
      h->osHandle, frame.data(), static_cast<std::uint32_t>(frame.size()), &written));
  const Bytes head = ReadSome(static_cast<int>(h->osHandle), 3, 5000);
  ASSERT_EQ(head.size(), 3u);
  EXPECT_EQ(head[0], 0x12);
  EXPECT_EQ(head[1], 0x00);
  const Bytes rest = ReadSome(static_cast<int>(h->osHandle), head[2] + 1u, 5000);
  ASSERT_EQ(rest.size(), head[2] + 1u);
  const std::string text(rest.begin(), rest.end() - 3);
  EXPECT_EQ(text, "EMULATED READER");
  EXPECT_EQ(rest[rest.size() - 3], 0x90);
  EXPECT_EQ(rest[rest.size() - 2], 0x00);

  // The serial transport's own exchange over the pipe.
  const std::uint8_t identify[5] = {0x00, 0x19, 0x00, 0x00, 0x00};
  std::uint8_t answer[1024];
  std::uint8_t answerLen = 0;
  EXPECT_EQ(DeviceExchange(h, 5, identify, &answerLen, answer, sizeof answer), 0x9000u);
  EXPECT_EQ(std::string(answer, answer + answerLen), "EMULATED READER");
  EXPECT_EQ(DeviceClose(h), 0);

  // The session gave the port back: the same port opens again through the service.
  h = devicelink::PipeServiceOpen("com3", 115200, 'N');
  ASSERT_TRUE(IsValidHandle(h)) << "the port stayed held after the first session";
  EXPECT_EQ(DeviceExchange(h, 5, identify, &answerLen, answer, sizeof answer), 0x9000u);
  EXPECT_EQ(DeviceClose(h), 0);

  // A rate the service does not take never reaches it; a listed port without an alias and a
  // port that is not listed fail the open with both pipes gone.
  EXPECT_EQ(devicelink::PipeServiceOpen("com3", 19200, 'E'), kInvalidDeviceHandle);
  EXPECT_EQ(devicelink::PipeServiceOpen("com4", 57600, 'N'), kInvalidDeviceHandle);
  EXPECT_EQ(devicelink::PipeServiceOpen("com5", 57600, 'N'), kInvalidDeviceHandle);
  EXPECT_FALSE(fs::exists(folder_ + "/0/DeDaduroZodi"));
}

// The parity letter reaches the port as the matching parity. (A pseudo-terminal keeps the
// parity's kind and the input check, not the parity bit itself.)
TEST_F(RelayService, ParityCodesReachThePort) {
  testsupport::PseudoTerminal port;
  ASSERT_EQ(::chown(port.slave().c_str(), ServiceUid(), ServiceUid()), 0);
  fs::create_symlink(port.slave(), aliases_ + "/com6");
  StartService({}, GroupOfThisProcess(), "serial-ports = com6\n");
  const struct {
    char letter;
    tcflag_t parity;
    tcflag_t check;
  } cases[] = {{'O', PARODD, INPCK}, {'E', 0, INPCK}, {'N', 0, 0}};
  for (const auto& c : cases) {
    DeviceHandle* h = devicelink::PipeServiceOpen("com6", 38400, c.letter);
    ASSERT_TRUE(IsValidHandle(h)) << c.letter;
    termios line{};
    ASSERT_EQ(::tcgetattr(port.master(), &line), 0);
    EXPECT_EQ(line.c_cflag & PARODD, c.parity) << c.letter;
    EXPECT_EQ(line.c_iflag & INPCK, c.check) << c.letter;
    EXPECT_EQ(line.c_cflag & CSTOPB, tcflag_t{CSTOPB}) << c.letter;
    EXPECT_EQ(DeviceClose(h), 0);
  }
}

// A port that takes no more bytes (its output stopped, here a pseudo-terminal nobody reads):
// the relay gives up writing to it at the request limit and ends the session, instead of
// blocking in the port's write for ever.
TEST_F(RelayService, APortThatTakesNothingEndsTheRelayAtItsLimit) {
  testsupport::PseudoTerminal port;  // its master stays open and unread
  ASSERT_EQ(::chown(port.slave().c_str(), ServiceUid(), ServiceUid()), 0);
  fs::create_symlink(port.slave(), aliases_ + "/com3");
  StartService({}, GroupOfThisProcess(), "serial-ports = com3\nrequest-limit-ms = 500\n");

  DeviceHandle* h = devicelink::PipeServiceOpen("com3", 57600, 'E');
  ASSERT_TRUE(IsValidHandle(h));
  const int pipe = static_cast<int>(h->osHandle);
  ASSERT_EQ(::fcntl(pipe, F_SETFL, ::fcntl(pipe, F_GETFL) | O_NONBLOCK), 0);
  // Far more than the pseudo-terminal holds; whatever the pipe takes within a second. The
  // service may end the session while this still sends: the pipe then refuses the bytes.
  const Bytes chunk(4096, 0x55);
  bool ended = false;
  for (const auto end = Clock::now() + std::chrono::seconds(1); !ended && Clock::now() < end;) {
    if (::send(pipe, chunk.data(), chunk.size(), MSG_NOSIGNAL) < 0) {
      ended = errno == EPIPE || errno == ECONNRESET;
      ASSERT_TRUE(ended || errno == EAGAIN || errno == EWOULDBLOCK) << std::strerror(errno);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // The service ends the session: the pipe reaches its end.
  for (const auto end = Clock::now() + std::chrono::seconds(5); !ended && Clock::now() < end;) {
    pollfd p{pipe, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    std::uint8_t buffer[512];
    const ssize_t n = ::recv(pipe, buffer, sizeof buffer, 0);
    ended = n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
  }
  EXPECT_TRUE(ended) << "the relay still waits on the port";
  DeviceClose(h);
}

TEST_F(RelayService, ScsiReaderThroughTheSimulatedDevices) {
  StartService({"--simulated-scsi"});
  DeviceHandle* h = devicelink::PipeServiceOpen("flashdisk1", 0, 0);
  ASSERT_TRUE(IsValidHandle(h));
  EXPECT_EQ(h->kind, kKindMassStorage);
  EXPECT_EQ(h->deviceNumber, 1);

  Bytes block = PassThroughBlock(true, {0x80, 0x19, 0x00, 0x00, 0x00});
  std::uint32_t returned = 0;
  ASSERT_TRUE(devicelink::ForwardDeviceControl(h->osHandle, 0x4D004, block.data(), 65616,
                                               block.data(), 65616, &returned));
  EXPECT_EQ(returned, 65616u);
  block = PassThroughBlock(false, {});
  ASSERT_TRUE(devicelink::ForwardDeviceControl(h->osHandle, 0x4D004, block.data(), 65616,
                                               block.data(), 65616, &returned));
  // The simulated reader answers with the command reversed and 90 00.
  EXPECT_EQ(Bytes(block.begin() + 80, block.begin() + 90),
            (Bytes{0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x19, 0x80, 0x90, 0x00}));
  EXPECT_EQ(block[12], 10);  // DataTransferLength

  // Operations the device does not take are refused with the failure answer; the pipe stays
  // usable.
  std::uint8_t out[16];
  EXPECT_FALSE(devicelink::ForwardDeviceControl(h->osHandle, 0x220010, nullptr, 0, out,
                                                sizeof out, &returned));
  block = PassThroughBlock(true, {0x00, 0x84, 0x00, 0x00, 0x08});
  EXPECT_TRUE(devicelink::ForwardDeviceControl(h->osHandle, 0x4D004, block.data(), 65616,
                                               block.data(), 65616, &returned));
  EXPECT_EQ(DeviceClose(h), 0);

  // The whole path: DeviceOpen falls back to the service when no reader is found directly,
  // and the mass-storage exchange forwards its pass-through requests over the pipe.
  h = DeviceOpen("flashdisk1", 0, 0);
  ASSERT_TRUE(IsValidHandle(h));
  EXPECT_EQ(h->kind, kKindMassStorage);
  const std::uint8_t command[5] = {0x80, 0x19, 0x00, 0x00, 0x07};
  std::uint8_t answer[1024];
  std::uint8_t answerLen = 0;
  EXPECT_EQ(DeviceExchange(h, 5, command, &answerLen, answer, sizeof answer), 0x9000u);
  EXPECT_EQ(Bytes(answer, answer + answerLen), (Bytes{0x07, 0x00, 0x00, 0x19, 0x80}));
  EXPECT_EQ(DeviceClose(h), 0);

  // cdrom 2 does not exist; usb readers are not served: both opens fail cleanly.
  EXPECT_EQ(devicelink::PipeServiceOpen("cdrom2", 0, 0), kInvalidDeviceHandle);
  EXPECT_EQ(devicelink::PipeServiceOpen("usb1", 1, 0), kInvalidDeviceHandle);
  DeviceHandle* again = devicelink::PipeServiceOpen("CDROM1", 0, 0);
  EXPECT_TRUE(IsValidHandle(again));
  DeviceClose(again);
}

TEST_F(RelayService, TwoProcessesOpenAtOnce) {
  StartService({"--simulated-scsi"});
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int failures = 0;
    for (int i = 0; i < 5; ++i) {
      DeviceHandle* h = devicelink::PipeServiceOpen("cdrom1", 0, 0);
      if (!IsValidHandle(h)) ++failures;
      else DeviceClose(h);
    }
    ::_exit(failures);
  }
  int failures = 0;
  for (int i = 0; i < 5; ++i) {
    DeviceHandle* h = devicelink::PipeServiceOpen("flashdisk1", 0, 0);
    if (!IsValidHandle(h)) ++failures;
    else DeviceClose(h);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(failures, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "opens that failed in the other process";
}

// A client that is not the service's user is refused by the library; the service serves only
// its group.
TEST_F(RelayService, WrongUsersAreRefused) {
  ASSERT_EQ(::geteuid(), 0u) << "this test drops a child to another user and must run as root";
  // The library's folder, open to everybody and handing its group (this process's) on to the
  // sockets in it, so that the impostor reaches the socket.
  const std::string userFolder = folder_ + "/" + std::to_string(::geteuid());
  fs::create_directories(userFolder);
  ASSERT_EQ(::chmod(userFolder.c_str(), 02777), 0);
  // The service's lock, held by the test: the library believes a service runs.
  const platform::OsHandle lock = platform::HoldServiceLock(folder_, "ZuzIruvudAra");
  ASSERT_NE(lock, platform::kInvalidOsHandle);

  // An impostor of user 65534 (in the folder's group, so it reaches the socket) keeps
  // connecting to the control pipe and greeting. It reports whether a device request ever
  // reached it.
  const std::string control = userFolder + "/DeDaduroZodi";
  const pid_t impostor = ::fork();
  ASSERT_GE(impostor, 0);
  if (impostor == 0) {
    const gid_t groups[1] = {::getgid()};
    if (::setgroups(1, groups) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    const auto end = Clock::now() + std::chrono::milliseconds(kLimitMs);
    bool connected = false;
    while (Clock::now() < end) {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      control.copy(address.sun_path, control.size());
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        connected = true;
        const std::uint8_t greeting[6] = {0x01, 0, 0, 0, 0x01, 0x5A};
        ::send(fd, greeting, sizeof greeting, MSG_NOSIGNAL);
        std::uint8_t request[10];
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 300) > 0 && ::recv(fd, request, sizeof request, 0) > 0) ::_exit(1);
      }
      ::close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::_exit(connected ? 0 : 3);
  }
  const auto start = Clock::now();
  EXPECT_EQ(devicelink::PipeServiceOpen("flashdisk1", 0, 0), kInvalidDeviceHandle);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kLimitMs + 1000));
  int status = 0;
  ASSERT_EQ(::waitpid(impostor, &status, 0), impostor);
  ASSERT_TRUE(WIFEXITED(status));
  const char* const outcome[] = {"", "the impostor was served", "could not drop to 65534",
                                 "the impostor never reached the pipe"};
  EXPECT_EQ(WEXITSTATUS(status), 0) << outcome[std::min(WEXITSTATUS(status), 3)];
  EXPECT_FALSE(fs::exists(control));
  ::close(static_cast<int>(lock));
  fs::remove_all(folder_);

  // The service itself serves a group this process is not a member of: this process has no
  // folder, and its open fails at once.
  const ::group* nogroup = ::getgrgid(65534);
  ASSERT_NE(nogroup, nullptr);
  StartService({"--simulated-scsi"}, nogroup->gr_name);
  const auto refusedAt = Clock::now();
  EXPECT_EQ(DeviceOpen("flashdisk1", 0, 0), kInvalidDeviceHandle);
  EXPECT_LT(Clock::now() - refusedAt, std::chrono::milliseconds(kLimitMs));
  EXPECT_NE(std::string(DeviceLastError()).find("not a member of the group it serves"),
            std::string::npos)
      << DeviceLastError();
}

TEST_F(RelayService, AServiceThatStallsOrDiesGivesAFailureWithinTheLimits) {
  StartService({"--simulated-scsi"});
  DeviceHandle* h = devicelink::PipeServiceOpen("flashdisk1", 0, 0);
  ASSERT_TRUE(IsValidHandle(h));
  Bytes block = PassThroughBlock(true, {0x80, 0x19, 0x00, 0x00, 0x00});
  std::uint32_t returned = 0;

  // Stalled: the answer does not come within the answer limit.
  ASSERT_TRUE(service_.Freeze());
  auto start = Clock::now();
  EXPECT_FALSE(devicelink::ForwardDeviceControl(h->osHandle, 0x4D004, block.data(), 65616,
                                                block.data(), 65616, &returned));
  auto took = Clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(kLimitMs - 100));
  EXPECT_LT(took, std::chrono::milliseconds(kLimitMs + 1000));
  EXPECT_EQ(DeviceClose(h), 0);
  service_.Signal(SIGCONT);

  // Killed in the middle of an exchange: the open pipe fails at once, and the service is no
  // longer reported as running.
  h = devicelink::PipeServiceOpen("flashdisk1", 0, 0);
  ASSERT_TRUE(IsValidHandle(h));
  ASSERT_TRUE(service_.Freeze());  // the request is taken but not answered...
  start = Clock::now();
  std::uint32_t status = 0;
  std::thread exchange([&] {
    const std::uint8_t command[5] = {0x80, 0x19, 0x00, 0x00, 0x00};
    std::uint8_t answer[1024];
    std::uint8_t answerLen = 0;
    status = DeviceExchange(h, 5, command, &answerLen, answer, sizeof answer);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  service_.Signal(SIGKILL);  // ...when the service dies
  exchange.join();
  EXPECT_EQ(status, 0xFFFFu);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kLimitMs));
  EXPECT_EQ(DeviceClose(h), 0);
  const auto end = Clock::now() + std::chrono::seconds(2);
  while (devicelink::DeviceServiceRunning() && Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(devicelink::DeviceServiceRunning());
  EXPECT_EQ(devicelink::PipeServiceOpen("flashdisk1", 0, 0), kInvalidDeviceHandle);
}

// Clients that go away, stall or send garbage cost the service one session and nothing more.
TEST_F(RelayService, SurvivesMisbehavingClients) {
  StartService({"--simulated-scsi"});
  platform::NamedPipe& pipes = platform::RealNamedPipe();
  const std::string name = "\\\\.\\pipe\\DeDaduroZodi";
  const auto clientSession = [&](const Bytes& send) {
    const platform::OsHandle pipe = pipes.Create(folder_, name);
    ASSERT_NE(pipe, platform::kInvalidOsHandle);
    ASSERT_EQ(pipes.Connect(pipe, 5000), platform::PipeIo::kOk);
    std::uint8_t greeting[6];
    std::uint32_t got = 0;
    ASSERT_EQ(pipes.Read(pipe, greeting, 6, &got, 5000), platform::PipeIo::kOk);
    if (!send.empty()) pipes.Write(pipe, send.data(), static_cast<std::uint32_t>(send.size()), 1000);
    pipes.Close(pipe);
  };
  clientSession({});                                                  // goes away
  clientSession({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0});       // garbage
  clientSession({0xE0, 0x00, 0x00, 0x00, 0x03, 0x00, 0x03, 0x01});   // stops halfway
  // A device pipe whose library sends a request announcing 4 GiB.
  DeviceHandle* h = devicelink::PipeServiceOpen("flashdisk1", 0, 0);
  ASSERT_TRUE(IsValidHandle(h));
  const std::uint8_t huge[10] = {0xDB, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00, 0x03};
  ASSERT_TRUE(pipes.Write(h->osHandle, huge, sizeof huge, 1000));
  DeviceClose(h);

  // The service still serves.
  h = devicelink::PipeServiceOpen("flashdisk1", 0, 0);
  ASSERT_TRUE(IsValidHandle(h));
  Bytes block = PassThroughBlock(true, {0x80, 0x19, 0x00, 0x00, 0x00});
  std::uint32_t returned = 0;
  EXPECT_TRUE(devicelink::ForwardDeviceControl(h->osHandle, 0x4D004, block.data(), 65616,
                                               block.data(), 65616, &returned));
  DeviceClose(h);
  EXPECT_FALSE(service_.Exited());
}

// The pipe folder must be the service's own: another user's is refused at start with a
// message that says so. The service's own gets its modes whatever the umask: the folder 0711,
// the lock 0644, a member's folder open to that member by its access control list.
TEST_F(RelayService, TheFolderIsCheckedAndSetUpWhateverTheUmask) {
  fs::create_directory(folder_);  // this process's (root's), not the service's
  const std::string log = root_ + "/service.log";
  service_.SetLog(log);
  ASSERT_TRUE(service_.Start({"--pipe-folder", folder_, "--group", GroupOfThisProcess()}, ServiceUid()));
  const int status = service_.WaitForExit(std::chrono::seconds(5));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::ifstream in(log);
  const std::string message((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(message.find("belongs to user 0, not to the service's user"), std::string::npos) << message;

  fs::remove(folder_);
  service_.SetUmask(0777);
  StartService({"--simulated-scsi"});
  struct stat info {};
  ASSERT_EQ(::stat(folder_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0711u);
  ASSERT_EQ(::stat((folder_ + "/ZuzIruvudAra.lock").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  const std::string mine = folder_ + "/" + std::to_string(::geteuid());
  ASSERT_EQ(::stat(mine.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, ServiceUid());
  char acl[256];
  EXPECT_GT(::getxattr(mine.c_str(), "system.posix_acl_access", acl, sizeof acl), 0);
  EXPECT_GT(::getxattr(mine.c_str(), "system.posix_acl_default", acl, sizeof acl), 0);
  DeviceHandle* h = devicelink::PipeServiceOpen("flashdisk1", 0, 0);
  EXPECT_TRUE(IsValidHandle(h));
  DeviceClose(h);
}

// The service in this process, with devices that record what reaches them: only the
// reader's own commands do, with their time-out clamped; anything else gets the failure answer
// and the session goes on.
TEST_F(RelayService, OnlyTheReadersOwnCommandsReachTheDevice) {
  // Sessions run on threads of their own and may outlive the test body by a moment: what
  // they use lives for the rest of the process.
  struct Seen {
    std::mutex mutex;
    std::vector<Bytes> cdbs;
    std::vector<std::uint32_t> timeOuts;
  };
  static auto* config = new relay::Config;
  static auto* devices = new relay::DeviceAccess;
  static auto* stop = new std::atomic<bool>;
  static auto* seen = new Seen;
  config->pipeFolder = folder_;
  config->group = std::to_string(::getgid());
  config->pollMs = 1;
  devices->openScsi = [](bool, std::uint8_t number) { return platform::OsHandle{6000} + number; };
  devices->passThrough = [](platform::OsHandle, std::uint8_t* block, std::size_t size, bool) {
    std::lock_guard lock(seen->mutex);
    if (size < 44) {  // no header at all
      seen->cdbs.emplace_back();
      seen->timeOuts.push_back(0);
      return true;
    }
    seen->cdbs.emplace_back(block + 28, block + 28 + block[6]);
    seen->timeOuts.push_back(block[16] | block[17] << 8 | block[18] << 16 | std::uint32_t{block[19]} << 24);
    return true;
  };
  devices->closeScsi = [](platform::OsHandle) {};
  *stop = false;
  std::thread service([] { relay::RunRelayService(*config, *devices, *stop); });
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (!devicelink::DeviceServiceRunning() && Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  DeviceHandle* h = devicelink::PipeServiceOpen("flashdisk1", 0, 0);
  EXPECT_TRUE(IsValidHandle(h));
  if (IsValidHandle(h)) {
    const auto setTimeOut = [](Bytes& block, std::uint32_t seconds) {
      for (int i = 0; i < 4; ++i) block[16 + i] = static_cast<std::uint8_t>(seconds >> (8 * i));
    };
    Bytes send = PassThroughBlock(true, {0x80, 0x19, 0x00, 0x00, 0x00});
    setTimeOut(send, 0xFFFFFFFF);
    Bytes receive = PassThroughBlock(false, {});
    receive[30] = 0x05;
    setTimeOut(receive, 60);
    Bytes write10 = PassThroughBlock(true, {0x80, 0x19, 0x00, 0x00, 0x00});
    write10[28] = 0x2A;  // WRITE (10)
    write10[29] = 0x00;
    write10[6] = 10;
    Bytes wrongWay = PassThroughBlock(true, {0x80});
    wrongWay[8] = 1;  // FE F0 carries data out, never in
    Bytes extra = PassThroughBlock(false, {});
    extra[33] = 0x01;  // a byte of the CDB the library never sets
    const struct {
      const char* what;
      Bytes* block;
      bool passed;
    } cases[] = {{"empty", nullptr, false},   {"WRITE (10)", &write10, false},
                 {"FE F0 in", &wrongWay, false}, {"FE F1 with more", &extra, false},
                 {"FE F0", &send, true},       {"FE F1 05", &receive, true}};
    std::uint32_t returned = 0;
    for (const auto& c : cases) {
      Bytes empty;
      Bytes& block = c.block != nullptr ? *c.block : empty;
      const auto size = static_cast<std::uint32_t>(block.size());
      EXPECT_EQ(devicelink::ForwardDeviceControl(h->osHandle, 0x4D004, block.data(), size,
                                                 block.data(), size, &returned),
                c.passed)
          << c.what;
    }
    DeviceClose(h);
  }
  *stop = true;
  service.join();
  std::lock_guard lock(seen->mutex);
  ASSERT_EQ(seen->cdbs.size(), 2u) << "only the reader's two commands reach the device";
  EXPECT_EQ(seen->cdbs[0][0], 0xFE);
  EXPECT_EQ(seen->cdbs[0][1], 0xF0);
  EXPECT_EQ(seen->timeOuts[0], 180u) << "the time-out is clamped to the library's longest";
  EXPECT_EQ(seen->cdbs[1][1], 0xF1);
  EXPECT_EQ(seen->timeOuts[1], 60u);
}

}  // namespace
