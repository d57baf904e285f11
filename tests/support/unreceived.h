#pragma once
// Facilities that pass every call on to a simulated one and, after each read, mark the bytes
// of the reader's buffer that did not arrive as unaddressable (the address sanitizer's
// poisoning): a transport that looks at a byte it never received is stopped there, as it
// would be for a byte past the end of its buffer. The next read into the same buffer makes it
// addressable again first. Only the bytes a read asked for are ever marked, so nothing of
// another object is touched. Used by the fuzz targets and by tests that run under the
// sanitizer build; without the address sanitizer the marks do nothing.

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/byte_stream.h"
#include "platform/device_control.h"
#include "platform/named_pipe.h"
#include "platform/pcsc.h"
#include "platform/socket.h"

namespace support {

// The regions marked and not yet made addressable again; one per input. A region left marked when its
// buffer ends needs nothing more: the sanitizer resets a returning frame's stack and a freed
// block's memory itself.
class Unreceived {
 public:
  // Before a read of [data, data + count): makes the marked parts of it addressable again.
  void BeforeRead(void* data, std::size_t count) {
    auto* begin = static_cast<std::uint8_t*>(data);
    std::erase_if(marked_, [&](const std::pair<std::uint8_t*, std::size_t>& region) {
      if (region.first < begin || region.first >= begin + count) return false;
      ASAN_UNPOISON_MEMORY_REGION(region.first, std::min(region.second, static_cast<std::size_t>(begin + count - region.first)));
      return true;
    });
  }
  // After it: marks the bytes after the first `received`.
  void AfterRead(void* data, std::size_t count, std::size_t received) {
    if (received >= count) return;
    auto* tail = static_cast<std::uint8_t*>(data) + received;
    ASAN_POISON_MEMORY_REGION(tail, count - received);
    marked_.emplace_back(tail, count - received);
  }

 private:
  std::vector<std::pair<std::uint8_t*, std::size_t>> marked_;
};

class UnreceivedStream final : public platform::ByteStream {
 public:
  UnreceivedStream(platform::ByteStream& inner, Unreceived& marks) : inner_(inner), marks_(marks) {}
  bool Write(platform::OsHandle h, const void* data, std::uint32_t count, std::uint32_t* written) override {
    return inner_.Write(h, data, count, written);
  }
  bool Read(platform::OsHandle h, void* buffer, std::uint32_t count, std::uint32_t* read) override {
    marks_.BeforeRead(buffer, count);
    std::uint32_t got = 0;
    const bool ok = inner_.Read(h, buffer, count, &got);
    if (read != nullptr) *read = got;
    marks_.AfterRead(buffer, count, ok ? got : 0);
    return ok;
  }
  bool SetReadTimeout(platform::OsHandle h, std::uint32_t ms) override { return inner_.SetReadTimeout(h, ms); }
  bool Flush(platform::OsHandle h) override { return inner_.Flush(h); }
  bool Close(platform::OsHandle h) override { return inner_.Close(h); }

 private:
  platform::ByteStream& inner_;
  Unreceived& marks_;
};

class UnreceivedSockets final : public platform::Sockets {
 public:
  UnreceivedSockets(platform::Sockets& inner, Unreceived& marks) : inner_(inner), marks_(marks) {}
  platform::OsHandle Create() override { return inner_.Create(); }
  platform::SocketIo Connect(platform::OsHandle s, std::uint32_t address, std::uint16_t port,
                             std::uint32_t limitMs) override {
    return inner_.Connect(s, address, port, limitMs);
  }
  platform::SocketIo Send(platform::OsHandle s, std::span<const std::uint8_t> data, std::uint32_t limitMs) override {
    return inner_.Send(s, data, limitMs);
  }
  platform::SocketIo Receive(platform::OsHandle s, std::span<std::uint8_t> into, std::size_t* received,
                             std::uint32_t limitMs) override {
    marks_.BeforeRead(into.data(), into.size());
    std::size_t got = 0;
    const platform::SocketIo io = inner_.Receive(s, into, &got, limitMs);
    if (received != nullptr) *received = got;
    marks_.AfterRead(into.data(), into.size(), io == platform::SocketIo::kOk ? got : 0);
    return io;
  }
  bool Close(platform::OsHandle s) override { return inner_.Close(s); }

 private:
  platform::Sockets& inner_;
  Unreceived& marks_;
};

class UnreceivedControl final : public platform::DeviceControl {
 public:
  UnreceivedControl(platform::DeviceControl& inner, Unreceived& marks) : inner_(inner), marks_(marks) {}
  platform::OsHandle Open(const std::string& path, platform::ShareMode share) override {
    return inner_.Open(path, share);
  }
  bool Control(platform::OsHandle h, std::uint32_t code, std::span<const std::uint8_t> input,
               std::span<std::uint8_t> output, std::uint32_t* returned) override {
    marks_.BeforeRead(output.data(), output.size());
    std::uint32_t got = 0;
    const bool ok = inner_.Control(h, code, input, output, &got);
    if (returned != nullptr) *returned = got;
    marks_.AfterRead(output.data(), output.size(), ok ? got : 0);
    return ok;
  }
  std::vector<std::string> ListInterfaces(std::string_view classGuid) override {
    return inner_.ListInterfaces(classGuid);
  }

 private:
  platform::DeviceControl& inner_;
  Unreceived& marks_;
};

class UnreceivedPipes final : public platform::NamedPipe {
 public:
  UnreceivedPipes(platform::NamedPipe& inner, Unreceived& marks) : inner_(inner), marks_(marks) {}
  platform::OsHandle Create(const std::string& folder, std::string_view name) override {
    return inner_.Create(folder, name);
  }
  platform::PipeIo Connect(platform::OsHandle h, std::uint32_t limitMs) override { return inner_.Connect(h, limitMs); }
  platform::PipeIo Read(platform::OsHandle h, void* buffer, std::uint32_t count, std::uint32_t* read,
                        std::uint32_t limitMs) override {
    marks_.BeforeRead(buffer, count);
    std::uint32_t got = 0;
    const platform::PipeIo io = inner_.Read(h, buffer, count, &got, limitMs);
    if (read != nullptr) *read = got;
    marks_.AfterRead(buffer, count, io == platform::PipeIo::kOk ? got : 0);
    return io;
  }
  bool Write(platform::OsHandle h, const void* data, std::uint32_t count, std::uint32_t limitMs) override {
    return inner_.Write(h, data, count, limitMs);
  }
  bool Flush(platform::OsHandle h) override { return inner_.Flush(h); }
  bool Disconnect(platform::OsHandle h) override { return inner_.Disconnect(h); }
  bool Close(platform::OsHandle h) override { return inner_.Close(h); }
  platform::PipeTurn TakeTurn(const std::string& folder, std::string_view name, platform::OsHandle* turn) override {
    return inner_.TakeTurn(folder, name, turn);
  }
  void EndTurn(platform::OsHandle turn) override { inner_.EndTurn(turn); }

 private:
  platform::NamedPipe& inner_;
  Unreceived& marks_;
};

class UnreceivedPcsc final : public platform::Pcsc {
 public:
  UnreceivedPcsc(platform::Pcsc& inner, Unreceived& marks) : inner_(inner), marks_(marks) {}
  platform::PcscResult EstablishContext(platform::PcscScope scope, platform::PcscContext& context) override {
    return inner_.EstablishContext(scope, context);
  }
  platform::PcscResult ReleaseContext(platform::PcscContext context) override {
    return inner_.ReleaseContext(context);
  }
  platform::PcscResult ListReaders(platform::PcscContext context, const char** list) override {
    return inner_.ListReaders(context, list);
  }
  platform::PcscResult FreeMemory(platform::PcscContext context, const char* memory) override {
    return inner_.FreeMemory(context, memory);
  }
  platform::PcscResult Connect(platform::PcscContext context, const char* reader, platform::PcscShare share,
                               std::uint32_t protocols, platform::PcscCard& card,
                               std::uint32_t& activeProtocol) override {
    return inner_.Connect(context, reader, share, protocols, card, activeProtocol);
  }
  platform::PcscResult Disconnect(platform::PcscCard card) override { return inner_.Disconnect(card); }
  platform::PcscResult Status(platform::PcscCard card, platform::PcscCardStatus& status) override {
    return inner_.Status(card, status);
  }
  platform::PcscResult Reconnect(platform::PcscCard card, platform::PcscShare share,
                                 std::uint32_t protocols, platform::PcscInitialization initialization,
                                 std::uint32_t& activeProtocol) override {
    return inner_.Reconnect(card, share, protocols, initialization, activeProtocol);
  }
  platform::PcscResult Transmit(platform::PcscCard card, platform::PcscPci pci,
                                std::span<const std::uint8_t> command, std::span<std::uint8_t> answer,
                                std::size_t& answerLength) override {
    marks_.BeforeRead(answer.data(), answer.size());
    const platform::PcscResult result = inner_.Transmit(card, pci, command, answer, answerLength);
    marks_.AfterRead(answer.data(), answer.size(), result == platform::kPcscSuccess ? answerLength : 0);
    return result;
  }
  platform::PcscResult GetStatusChange(platform::PcscContext context, std::uint32_t timeoutMs,
                                       std::span<platform::PcscReaderState> readers) override {
    return inner_.GetStatusChange(context, timeoutMs, readers);
  }

 private:
  platform::Pcsc& inner_;
  Unreceived& marks_;
};

}  // namespace support
