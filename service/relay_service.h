#pragma once
// The relaying service "ZuzIruvudAra": it watches the folders of the members of its group
// for the control pipe that a library process creates, connects, greets, takes the device
// request, connects to the device pipe, opens the device itself and relays the reader
// traffic until the library closes the pipe. It serves users who may not reach the devices
// themselves, and treats every one of them as hostile:
//
// - every member has a pipe folder of its own (pipe_folder.h): no member can create, hold,
//   replace or remove a pipe or lock that another member's open uses;
// - an entry is used only after a check through its descriptor (a socket of that member),
//   the connection goes through that descriptor, and its peer must be that member, in the
//   configured group (primary or supplementary, SO_PEERGROUPS); the device pipe must belong
//   to the same process as the control pipe;
// - every connect and every wait has a limit, and none of them runs on the loop that watches
//   the folders: a member handshakes one open at a time (a library process holds its turn
//   for the whole handshake anyway), at most `maxSessionsPerUser` relays per member and
//   `maxSessions` in all; an open beyond them is refused (E1 00) and logged;
// - every length read from a pipe is checked against the limits below before anything is
//   allocated; a forwarded SCSI request must be one of the reader's own commands
//   (scsi_commands.h); a serial port must be one the configuration lists;
// - nothing a session meets ends the process: a thread that cannot be made or an
//   allocation that fails ends that one session with the failure answer of its stage.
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
#include <vector>

#include "platform/os_handle.h"

namespace relay {

struct Config {
  std::string pipeFolder;     // where the members' pipe folders are made
  std::string group;          // the users served: members of this group (name or number)
  // Each step of the opening handshake: a request arriving whole, the device pipe appearing,
  // a connect going through.
  std::uint32_t handshakeLimitMs = 5000;
  // The rest of a forwarded request once its first bytes are in; each answer being written.
  std::uint32_t requestLimitMs = 5000;
  // How often the folders are looked at for a control pipe (and, at most every 10 ms, for
  // the device pipe the library is about to create); a connect refused for a full backlog
  // is tried again after this long.
  std::uint32_t pollMs = 20;
  // How often the group's members are looked up again (folders made and removed).
  std::uint32_t memberRescanMs = 60000;
  // Relays at a time, per member and in all; an open beyond either is refused.
  std::uint32_t maxSessionsPerUser = 8;
  std::uint32_t maxSessions = 64;
  // The largest forwarded request and answer taken (a pass-through block is 65616 bytes).
  std::uint32_t maxRequestBytes = 1u << 20;
  // The serial ports served, by number (COM<n>), and the folder of their aliases comN (a
  // symbolic link to the device node; a port without one is not served).
  std::vector<std::uint8_t> serialPorts;
  std::string portAliasFolder = "/etc/readerdemo/ports";
};

// Reads "key = value" lines ('#' starts a comment): pipe-folder, group, handshake-limit-ms,
// request-limit-ms, member-rescan-ms, max-sessions-per-user, max-sessions, serial-ports
// (port names "com3 com4", separated by spaces or commas), port-alias-folder. Unknown keys
// and malformed values are errors.
bool LoadConfig(const std::string& path, Config& config, std::string& error);

// How the service reaches devices; main() gives the real ones, tests may give others.
struct DeviceAccess {
  // Opens serial port `number` (a port the configuration lists) at `baud` with `parity`
  // ('N', 'O', 'E'), 8 data bits, two stop bits, raw; kInvalidOsHandle on failure. The handle
  // is a file descriptor, given back with closeSerial.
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
