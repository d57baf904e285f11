#pragma once
// A simulated vendor kernel driver for tests: device objects by path, each playing a reader
// of a chosen driver class. It is both the device-control facility (opens, control requests,
// interface listing) and the byte stream of its handles (frame writes and reads), so one
// object answers whichever way a transport talks to the reader. And a simulated device
// installer that records restarts.

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/byte_stream.h"
#include "platform/device_control.h"

namespace platform::sim {

class SimVendorDriver final : public DeviceControl, public ByteStream {
 public:
  using Bytes = std::vector<std::uint8_t>;

  // One answer of the reader: the bytes of a control request's output or of a read, or a
  // refused request.
  struct Reply {
    Bytes bytes;
    bool fail = false;
  };

  struct Device {
    Bytes classAnswer;        // answer to the class query 0x220010 (empty: no byte)
    Bytes secondClassAnswer;  // answer to the class query 0x312000
    bool failClassQuery = false;
    bool failSecondClassQuery = false;
    bool failResetRequest = false;  // 0x22001F
    std::deque<Reply> replies;  // answers to exchanges (0x220014, 0x312004, reads), in order;
                                // none left: the request is refused
    int failWrites = 0;         // the next n frame writes fail
    bool exists = true;         // false: opens fail as for a missing node
  };

  struct Request {
    std::string path;
    std::uint32_t code = 0;
    Bytes input;
    std::size_t outputSize = 0;
  };

  // DeviceControl
  OsHandle Open(const std::string& devicePath, ShareMode share) override;
  bool Control(OsHandle handle, std::uint32_t code, std::span<const std::uint8_t> input,
               std::span<std::uint8_t> output, std::uint32_t* returned) override;
  std::vector<std::string> ListInterfaces(std::string_view classGuid) override;

  // ByteStream (the frames of the file path)
  bool Write(OsHandle handle, const void* data, std::uint32_t count,
             std::uint32_t* written) override;
  bool Read(OsHandle handle, void* buffer, std::uint32_t count, std::uint32_t* read) override;
  bool Flush(OsHandle handle) override;
  bool Close(OsHandle handle) override;

  bool IsOpen(const std::string& path) const;
  std::size_t OpenCount() const { return handles_.size(); }

  std::map<std::string, Device> devices;  // by device path, exactly as opened
  std::vector<std::string> interfaces;    // paths listed for every interface class
  std::vector<std::string> opensTried;    // every path an open was asked for, in order
  std::vector<Request> requests;          // every control request, in order
  std::vector<std::pair<std::string, Bytes>> writes;  // every frame written, by path
  int reads = 0;                          // frame reads asked for

 private:
  struct Open_ {
    std::string path;
    ShareMode share;
  };
  Device* DeviceOf(OsHandle handle);
  Reply NextReply(Device& device);

  OsHandle next_ = 5000;
  std::map<OsHandle, Open_> handles_;
};

class SimDeviceInstaller final : public DeviceInstaller {
 public:
  std::vector<InstalledDevice> ListPresent(std::string_view classGuid) override {
    listedClasses.emplace_back(classGuid);
    return devices;
  }
  bool Restart(const std::string& instance) override {
    restarted.push_back(instance);
    return !failRestart;
  }

  std::vector<InstalledDevice> devices;
  bool failRestart = false;
  std::vector<std::string> listedClasses;
  std::vector<std::string> restarted;
};

}  // namespace platform::sim
