// The relaying service's side of the device pipe service: the device request on the control
// pipe, the open request on the device pipe and the forwarded requests after it, all from the
// input, sent by a library stand-in over real pipes in a private folder to the service running
// on a thread of this process. Disks answer every pass-through with bytes of their own; the
// service must answer in step, within its limits, or end the session.

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "devicelink/pipe_service.h"
#include "devicelink/platform_io.h"
#include "platform/named_pipe.h"
#include "service/relay_service.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// The service's limits are short, so an input that stalls the handshake or a request is
// cheap. The library stand-in waits far longer than the service does (only a hung service
// makes it wait that long), and before the next input it waits until the service has ended
// the session: every session belongs to one input, so a finding reproduces from its input.
constexpr std::uint32_t kLimitMs = 25;
constexpr std::uint32_t kWaitMs = 2000;
constexpr std::uint32_t kMaxBytes = 4096;  // the service's largest request and answer here

// The running service. Its parts live on the heap for the whole process: sessions on their own
// threads may still use them while the process exits, after static objects are gone.
struct Service {
  std::string base;    // the private folder, removed at exit
  std::string folder;  // its pipe folder
  relay::Config config;
  relay::DeviceAccess devices;
  std::atomic<bool> stop{false};
  std::thread thread;
};
Service* service = nullptr;

const std::string& Folder() { return service->folder; }

void StopService() {
  service->stop = true;
  if (service->thread.joinable()) service->thread.join();
  std::error_code ignored;
  std::filesystem::remove_all(service->base, ignored);
}

// A run that ends with a finding leaves without exit(): its folder is removed by the next run,
// once the process named in the folder's name is gone.
void RemoveFoldersOfEndedRuns(const std::string& prefix) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/tmp", ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) != 0) continue;
    const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
    if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
      std::filesystem::remove_all(entry.path(), ignored);
    }
  }
}

// Starts the service once for the whole run; it stops, and its folder goes, at exit.
void StartService() {
  const std::string prefix = "readerdemo-fuzz-service-";
  RemoveFoldersOfEndedRuns(prefix);
  std::string base = "/tmp/" + prefix + std::to_string(::getpid()) + "-XXXXXX";
  if (::mkdtemp(base.data()) == nullptr) std::abort();
  service = new Service;
  service->base = base;
  service->folder = service->base + "/pipes";
  relay::Config& config = service->config;
  config.pipeFolder = service->folder;
  config.group = std::to_string(::getgid());
  config.handshakeLimitMs = kLimitMs;
  config.requestLimitMs = kLimitMs;
  config.pollMs = 1;
  config.maxRequestBytes = kMaxBytes;
  relay::DeviceAccess& devices = service->devices;
  devices.openSerial = [](std::uint8_t, std::uint32_t, char) { return platform::kInvalidOsHandle; };
  devices.openScsi = [](bool cdrom, std::uint8_t number) {
    return number % 4 == 0 ? platform::kInvalidOsHandle : platform::OsHandle{cdrom ? 7000 : 6000} + number;
  };
  // A disk that refuses blocks whose first byte is odd and otherwise writes its answer over
  // the whole block.
  devices.passThrough = [](platform::OsHandle, std::uint8_t* block, std::size_t size, bool) {
    if (size != 0 && (block[0] & 1) != 0) return false;
    for (std::size_t i = 0; i < size; ++i) block[i] = static_cast<std::uint8_t>(i * 7 + size);
    return true;
  };
  devices.closeScsi = [](platform::OsHandle) {};
  service->thread = std::thread([] {
    if (relay::RunRelayService(service->config, service->devices, service->stop) != 0) std::abort();
  });
  std::atexit(StopService);
}

class Library {
 public:
  Library() : pipes_(platform::RealNamedPipe()) {}
  // Hangs up and waits for the service to hang up too: its session is over.
  ~Library() {
    for (platform::OsHandle p : {control_, device_}) {
      if (p != platform::kInvalidOsHandle) ::shutdown(static_cast<int>(p), SHUT_WR);
    }
    for (platform::OsHandle p : {control_, device_}) {
      if (p == platform::kInvalidOsHandle) continue;
      std::uint8_t rest[256];
      std::uint32_t got = 0;
      while (pipes_.Read(p, rest, sizeof rest, &got, kWaitMs) == platform::PipeIo::kOk && got != 0) {
      }
      pipes_.Close(p);
    }
  }

  bool OpenControl() {
    const platform::OsHandle pipe = pipes_.Create(Folder(), devicelink::kControlPipeName);
    if (pipe == platform::kInvalidOsHandle) return false;
    if (pipes_.Connect(pipe, kWaitMs) != platform::PipeIo::kOk) {
      pipes_.Close(pipe);
      return false;
    }
    control_ = pipe;
    return true;
  }
  // The service connects to the device pipe before it answers the device request; when it
  // answers (or hangs up) on the control pipe first, it will not connect.
  bool OpenDevice(std::uint8_t s, std::uint8_t type, std::uint8_t number) {
    const std::uint8_t id[3] = {s, type, number};
    char hex[7];
    devicelink::HexText(hex, id, sizeof id);
    const platform::OsHandle pipe = pipes_.Create(Folder(), std::string("\\\\.\\pipe\\T") + hex);
    if (pipe == platform::kInvalidOsHandle) return false;
    pollfd ready[2] = {{static_cast<int>(pipe), POLLIN, 0}, {static_cast<int>(control_), POLLIN, 0}};
    if (::poll(ready, 2, kWaitMs) <= 0 || (ready[0].revents & POLLIN) == 0 ||
        pipes_.Connect(pipe, 0) != platform::PipeIo::kOk) {
      pipes_.Close(pipe);
      return false;
    }
    device_ = pipe;
    return true;
  }
  bool Send(platform::OsHandle pipe, const fuzz::Bytes& bytes) {
    return bytes.empty() || pipes_.Write(pipe, bytes.data(), static_cast<std::uint32_t>(bytes.size()), kWaitMs);
  }
  // One whole answer: the header and the payload it announces.
  bool Answer(platform::OsHandle pipe, std::uint8_t* tag, fuzz::Bytes* payload) {
    std::uint8_t header[devicelink::kEnvelopeHeaderSize];
    if (!ReadExactly(pipe, header, sizeof header)) return false;
    const std::uint32_t length = static_cast<std::uint32_t>(header[1]) << 24 |
                                 static_cast<std::uint32_t>(header[2]) << 16 |
                                 static_cast<std::uint32_t>(header[3]) << 8 | header[4];
    FUZZ_CHECK(length <= kMaxBytes);
    *tag = header[0];
    payload->assign(length, 0);
    return ReadExactly(pipe, payload->data(), length);
  }
  platform::OsHandle control() const { return control_; }
  platform::OsHandle device() const { return device_; }

 private:
  bool ReadExactly(platform::OsHandle pipe, std::uint8_t* into, std::size_t count) {
    for (std::size_t have = 0; have < count;) {
      std::uint32_t got = 0;
      if (pipes_.Read(pipe, into + have, static_cast<std::uint32_t>(count - have), &got,
                      kWaitMs) != platform::PipeIo::kOk || got == 0) {
        return false;
      }
      have += got;
    }
    return true;
  }

  platform::NamedPipe& pipes_;
  platform::OsHandle control_ = platform::kInvalidOsHandle;
  platform::OsHandle device_ = platform::kInvalidOsHandle;
};

// A request: well-formed with fuzzed fields, or any bytes.
fuzz::Bytes Request(FuzzedDataProvider& in, std::uint8_t tag, std::uint32_t length,
                    fuzz::Bytes fields) {
  if (in.ConsumeIntegralInRange(0, 7) == 0) return fuzz::ConsumeCommand(in, 24);
  fuzz::Bytes request(10, 0);
  devicelink::PutEnvelopeHeader(request.data(), tag, length);
  std::copy(fields.begin(), fields.end(), request.begin() + 5);
  return request;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartService();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  Library library;
  if (!library.OpenControl()) return 0;  // the service is still starting
  std::uint8_t tag = 0;
  fuzz::Bytes payload;
  if (!library.Answer(library.control(), &tag, &payload)) return 0;
  FUZZ_CHECK(tag == devicelink::kTagGreeting && payload.size() == 1);
  const std::uint8_t s = payload[0];

  // The device request: E0 00 00 00 03 S type number.
  const auto type = in.ConsumeIntegralInRange<std::uint8_t>(0, 8);
  const auto number = in.ConsumeIntegralInRange<std::uint8_t>(0, 9);
  const std::uint8_t greeting = in.ConsumeIntegralInRange(0, 15) == 0 ? static_cast<std::uint8_t>(s + 1) : s;
  if (!library.Send(library.control(), Request(in, devicelink::kTagDeviceRequest, 3, {greeting, type, number}))) return 0;
  if (!library.OpenDevice(s, type, number)) return 0;
  if (!library.Answer(library.control(), &tag, &payload)) return 0;
  FUZZ_CHECK(tag == devicelink::kTagDeviceAnswer && payload.size() == 1);
  if (payload[0] == 0) return 0;

  // The open request: A0 00 00 00 04 type number setting1 setting2.
  const auto setting1 = in.ConsumeIntegral<std::uint8_t>();
  const auto setting2 = in.ConsumeIntegral<std::uint8_t>();
  if (!library.Send(library.device(), Request(in, devicelink::kTagOpenRequest, 4, {type, number, setting1, setting2}))) return 0;
  if (!library.Answer(library.device(), &tag, &payload)) return 0;
  FUZZ_CHECK(tag == devicelink::kTagOpenAnswer && payload.size() == 1);
  if (payload[0] != 1) return 0;

  // Forwarded requests: DB, input size, output size, operation, input; or any bytes.
  for (int i = in.ConsumeIntegralInRange(1, 4); i > 0; --i) {
    fuzz::Bytes request;
    std::uint32_t outputSize = 0;
    const bool raw = in.ConsumeIntegralInRange(0, 7) == 0;
    if (raw) {
      request = fuzz::ConsumeCommand(in, 64);
    } else {
      const fuzz::Bytes input = fuzz::ConsumeCommand(in, 300);
      outputSize = in.ConsumeIntegralInRange<std::uint32_t>(0, kMaxBytes + 16);
      request.assign(devicelink::kForwardedHeaderSize, 0);
      devicelink::PutEnvelopeHeader(request.data(), devicelink::kTagForwardedControl,
                                    in.ConsumeIntegralInRange(0, 15) == 0 ? in.ConsumeIntegral<std::uint32_t>()
                                                                          : static_cast<std::uint32_t>(input.size()));
      for (int b = 0; b < 4; ++b) request[5 + b] = static_cast<std::uint8_t>(outputSize >> (24 - 8 * b));
      request[9] = in.ConsumeIntegralInRange<std::uint8_t>(0, 6);
      request.insert(request.end(), input.begin(), input.end());
    }
    if (request.empty()) break;  // the input is used up: nothing is sent, no answer comes
    if (!library.Send(library.device(), request)) return 0;
    if (!library.Answer(library.device(), &tag, &payload)) return 0;
    // An answer carries exactly the output asked for, or is a one-byte failure.
    FUZZ_CHECK((tag == devicelink::kTagForwardedControl && (raw || payload.size() == outputSize)) ||
               (tag == devicelink::kEnvelopeFailure && payload.size() == 1));
  }
  return 0;
}
