#pragma once
// The relaying service "ZuzIruvudAra": it watches the pipe folder for the control pipe that a
// library process creates, connects, greets, takes the device request, connects to the device
// pipe, opens the device itself and relays the reader traffic until the library closes the
// pipe. It runs with more rights than the operators it serves, so:
//
// - it serves only users of its configured group (checked on the library process behind the
//   control pipe: its primary group or one of its supplementary groups, SO_PEERGROUPS), and
//   the device pipe must belong to the same process as the control pipe;
// - the pipe folder gets the set-group-id and sticky bits, mode 03770, owner the service's
//   user and the served group: members create their pipes there, nobody else gets in, and
//   nobody removes another's files;
// - every length read from a pipe is checked against the limits below before anything is
//   allocated or copied, and every wait has a limit, so a client that stalls, disconnects or
//   sends garbage costs one session and nothing more.
//
// Devices served (the device request's type): 1 a serial port "\\.\COM<number>" with the open
// request's rate and parity codes, relayed byte for byte; 3 and 4 the number-th disk or
// CD-ROM drive of a reader, whose forwarded pass-through requests (operations 3 and 4) are
// carried out on the device; 2, 5, 6 and 7 are answered with a failed open.
//
// Each session runs on a thread of its own; the greeting byte counts up with every session,
// so the device pipes of concurrent sessions never share a name.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/os_handle.h"

namespace relay {

struct Config {
  std::string pipeFolder;     // where the library creates its pipes
  std::string group;          // the users served: members of this group (name or number)
  // Each step of the opening handshake: a request arriving whole, the device pipe appearing.
  std::uint32_t handshakeLimitMs = 5000;
  // The rest of a forwarded request once its first bytes are in; each answer being written.
  std::uint32_t requestLimitMs = 5000;
  // How often the folder is looked at for a control pipe (and, at most every 10 ms, for the
  // device pipe the library is about to create).
  std::uint32_t pollMs = 20;
  // Sessions at a time; further control pipes wait until one ends.
  std::uint32_t maxSessions = 32;
  // The largest forwarded request and answer taken (a pass-through block is 65616 bytes).
  std::uint32_t maxRequestBytes = 1u << 20;
};

// Reads "key = value" lines ('#' starts a comment): pipe-folder, group, handshake-limit-ms,
// request-limit-ms, max-sessions. Unknown keys and malformed values are errors.
bool LoadConfig(const std::string& path, Config& config, std::string& error);

// How the service reaches devices; main() gives the real ones, tests may give others.
struct DeviceAccess {
  // Opens serial port `number` ("\\.\COM<number>") at `baud` with `parity` ('N', 'O', 'E'),
  // 8 data bits, two stop bits, raw; kInvalidOsHandle on failure. The handle is a file
  // descriptor, given back with closeSerial.
  std::function<platform::OsHandle(std::uint8_t number, std::uint32_t baud, char parity)>
      openSerial;
  std::function<void(platform::OsHandle port)> closeSerial;
  // Opens the number-th (from 1) disk (`cdrom` false) or CD-ROM drive of a reader.
  std::function<platform::OsHandle(bool cdrom, std::uint8_t number)> openScsi;
  // Carries out a pass-through request block in place (header, sense and data areas); for
  // `direct` the data area is where the block's data-buffer field points inside the block.
  std::function<bool(platform::OsHandle device, std::uint8_t* block, std::size_t size,
                     bool direct)>
      passThrough;
  std::function<void(platform::OsHandle device)> closeScsi;
};

// Runs the service until `stop` turns true; returns the process's exit code (0, or 1 when it
// could not start: the folder or its lock could not be had, or the group is unknown).
int RunRelayService(const Config& config, const DeviceAccess& devices,
                    const std::atomic<bool>& stop);

}  // namespace relay
