// TCP transport: the open with its identification, the two request framings, the assembly
// of an answer that arrives in pieces, and the close (see tcp.h for the layouts and results).

#include "devicelink/tcp.h"

#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "devicelink/last_error.h"
#include "devicelink/result_source.h"
#include "devicelink/state.h"
#include "devicelink/status.h"
#include "devicelink/trace.h"
#include "platform/socket.h"

namespace devicelink {
namespace {

constexpr std::uint8_t kReaderTarget = 0x12;
constexpr std::size_t kMaxCommand = 255;
constexpr std::size_t kPlainOverhead = 4;  // target, two length bytes, check byte
constexpr std::array<std::uint8_t, 14> kEnvelopeHead = {
    'Q', '7', '0', '5', '3', '1', '8', 0x00, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr std::size_t kEnvelopeLengthAt = 12;  // two bytes, low byte first

constexpr std::size_t kAnswerBuffer = 512;
constexpr std::size_t kAnswerHead = 3;     // one byte not looked at, m high, m low
constexpr std::size_t kShortestAnswer = 5;  // head and the status word
// At most this many left-over bytes are thrown away before a request; a peer that keeps
// sending more is left to the answer check.
constexpr std::size_t kMaxStale = 64 * 1024;

// A request of the largest command in the larger framing.
using Request = std::array<std::uint8_t, kEnvelopeHead.size() + kPlainOverhead + kMaxCommand>;

platform::Sockets& Sockets() { return *GetState().platform.sockets; }

enum class Framing { kPlain, kEnveloped };

// Builds the request for `cmd` in `frame`; returns its length.
std::size_t BuildRequest(Framing framing, std::uint8_t target, const std::uint8_t* cmd,
                         std::size_t cmdLen, Request& frame) {
  std::size_t at = 0;
  if (framing == Framing::kEnveloped) {
    std::memcpy(frame.data(), kEnvelopeHead.data(), kEnvelopeHead.size());
    const std::size_t plainLength = cmdLen + kPlainOverhead;
    frame[kEnvelopeLengthAt] = static_cast<std::uint8_t>(plainLength & 0xFF);
    frame[kEnvelopeLengthAt + 1] = static_cast<std::uint8_t>(plainLength >> 8);
    at = kEnvelopeHead.size();
  }
  const std::size_t plainStart = at;
  frame[at++] = target;
  frame[at++] = static_cast<std::uint8_t>(cmdLen >> 8);
  frame[at++] = static_cast<std::uint8_t>(cmdLen & 0xFF);
  if (cmdLen != 0) std::memcpy(frame.data() + at, cmd, cmdLen);
  at += cmdLen;
  std::uint8_t check = 0;
  for (std::size_t i = plainStart; i < at; ++i) check ^= frame[i];
  frame[at++] = check;
  return at;
}

// Throws away whatever is already waiting on the connection (a late answer, bytes a reader
// sent after its answer, more than an answer announced), without waiting, so that it is not
// taken for the answer to the next request. Costs one non-blocking look when nothing waits.
void DropStaleBytes(platform::OsHandle socket) {
  std::array<std::uint8_t, kAnswerBuffer> sink;
  std::size_t dropped = 0;
  std::size_t n = 0;
  while (dropped < kMaxStale &&
         Sockets().Receive(socket, sink, &n, 0) == platform::SocketIo::kOk) {
    dropped += n;
  }
}

// Assembles an answer until its length field is satisfied, within one limit for all pieces.
// Returns the number of bytes received; `*total` gets 3 + m for a whole, valid answer and
// stays 0 when none came in time, the connection closed or broke before the answer was
// whole, or its length field announces no status word or more than the buffer can hold.
std::size_t ReceiveAnswer(platform::OsHandle socket, std::uint32_t limitMs,
                          std::span<std::uint8_t> answer, std::size_t* total) {
  platform::Clock& clock = *GetState().platform.clock;
  const std::uint64_t deadline = clock.NowMs() + limitMs;
  std::size_t got = 0;
  std::size_t announced = 0;  // 3 + m once the head is in
  for (std::uint32_t left = limitMs;;) {
    std::size_t n = 0;
    if (Sockets().Receive(socket, answer.subspan(got), &n, left) != platform::SocketIo::kOk) {
      return got;
    }
    got += n;
    if (announced == 0 && got >= kAnswerHead) {
      announced = kAnswerHead + static_cast<std::size_t>(answer[1] << 8 | answer[2]);
      if (announced < kShortestAnswer || announced > answer.size()) return got;
    }
    if (announced != 0 && got >= announced) break;
    const std::uint64_t now = clock.NowMs();
    left = static_cast<std::uint32_t>(now < deadline ? deadline - now : 0);
  }
  *total = announced;
  return got;
}

std::uint32_t Exchange(Framing framing, DeviceHandle* handle, std::uint32_t cmdLen,
                       const std::uint8_t* cmd, std::uint32_t* respLen,
                       std::span<std::uint8_t> resp) {
  if (!IsValidHandle(handle) || cmdLen > kMaxCommand || (cmd == nullptr && cmdLen != 0)) {
    return kStatusFailure;
  }
  const TcpLimits& limits = GetState().tcp.limits;

  Request request;
  const std::size_t requestLen = BuildRequest(framing, handle->target, cmd, cmdLen, request);
  DropStaleBytes(handle->socket);
  const std::span<const std::uint8_t> frame(request.data(), requestLen);
  if (Sockets().Send(handle->socket, frame, limits.answerMs) != platform::SocketIo::kOk) {
    return kStatusNoValidAnswer;
  }
  TraceFrame(TraceDirection::kToReader, "tcp", frame);

  std::array<std::uint8_t, kAnswerBuffer> answer;
  std::size_t total = 0;
  const std::size_t got =
      ReceiveAnswer(handle->socket, limits.answerMs, answer, &total);
  if (got != 0) TraceFrame(TraceDirection::kFromReader, "tcp", std::span(answer).first(got));
  if (total == 0) {
    SetLastErrorIfEmpty(got == 0 ? std::string(kNoAnswer) + " within " + std::to_string(limits.answerMs) + " ms"
                                 : "faulty or incomplete answer of " + std::to_string(got) + " bytes");
    return kStatusNoValidAnswer;
  }

  const std::size_t dataLen = total - kAnswerHead - 2;
  if (!CopyResponse(resp, answer.data() + kAnswerHead, dataLen, respLen)) {
    return kStatusResponseTooLarge;
  }
  return FromCard(static_cast<std::uint32_t>(answer[total - 2] << 8 | answer[total - 1]));
}

}  // namespace

DeviceHandle* TcpOpen(const char* addressText, std::uint32_t port, std::uint8_t kind,
                      std::uint8_t /*option*/) {
  if (addressText == nullptr || (kind != kKindNetworkEnveloped && kind != kKindNetworkPlain)) {
    return kInvalidDeviceHandle;
  }
  const std::string_view name(addressText);
  std::uint32_t address = 0;
  // Checked before a socket is made: a text that is no address never reaches the network.
  if (name.size() < 2 || port > 0xFFFF ||
      !platform::ParseIpv4Address(std::string(name.substr(2)), &address)) {
    SetLastError("not an IPv4 address and port: \"" + std::string(name) + "\" " + std::to_string(port));
    return kInvalidDeviceHandle;
  }

  const platform::OsHandle socket = Sockets().Create();
  if (socket == platform::kInvalidOsHandle) return kInvalidDeviceHandle;
  const std::uint32_t connectMs = GetState().tcp.limits.connectMs;
  const platform::SocketIo connected =
      Sockets().Connect(socket, address, static_cast<std::uint16_t>(port), connectMs);
  if (connected != platform::SocketIo::kOk) {
    SetLastErrorIfEmpty("no connection to " + std::string(name.substr(2)) + ":" + std::to_string(port) +
                        (connected == platform::SocketIo::kTimedOut
                             ? " within " + std::to_string(connectMs) + " ms" : std::string()));
    Sockets().Close(socket);
    return kInvalidDeviceHandle;
  }
  DeviceHandle* handle = NewDeviceHandle();
  if (handle == nullptr) {
    Sockets().Close(socket);
    return kInvalidDeviceHandle;
  }
  handle->kind = kind;
  handle->socket = socket;
  handle->target = kReaderTarget;

  if (kind == kKindNetworkPlain) {
    static constexpr std::uint8_t kIdentify[5] = {0x00, 0x19, 0x00, 0x00, 0x00};
    std::array<std::uint8_t, kAnswerBuffer> identity;
    std::uint32_t identityLen = 0;
    std::uint32_t status = kStatusFailure;
    try {
      status = TcpPlainExchange(handle, sizeof kIdentify, kIdentify, &identityLen, identity);
    } catch (...) {  // no memory, or a fault in the trace hook: leave nothing behind
      Sockets().Close(socket);
      FreeDeviceHandle(handle);
      throw;
    }
    if (status != kStatusSuccess) {
      SetIdentificationFailure(status, GetState().tcp.limits.answerMs);
      Sockets().Close(socket);
      FreeDeviceHandle(handle);
      return kInvalidDeviceHandle;
    }
  }
  return handle;
}

std::uint32_t TcpEnvelopedExchange(DeviceHandle* handle, std::uint32_t cmdLen,
                                   const std::uint8_t* cmd, std::uint32_t* respLen,
                                   std::span<std::uint8_t> resp) {
  return Exchange(Framing::kEnveloped, handle, cmdLen, cmd, respLen, resp);
}

std::uint32_t TcpPlainExchange(DeviceHandle* handle, std::uint32_t cmdLen,
                               const std::uint8_t* cmd, std::uint32_t* respLen,
                               std::span<std::uint8_t> resp) {
  return Exchange(Framing::kPlain, handle, cmdLen, cmd, respLen, resp);
}

std::int32_t TcpClose(DeviceHandle* handle) {
  if (!IsValidHandle(handle)) return 0;  // no connection to close
  const bool closed = Sockets().Close(handle->socket);
  handle->socket = platform::kInvalidOsHandle;
  return closed ? 0 : -1;
}

}  // namespace devicelink
