#pragma once
// Named pipes: the server ends that the device pipe service's library side creates, and the
// turn that keeps two processes from creating the same pipe at once.
//
// On Linux a named pipe "\\.\pipe\NAME" of a process whose effective user is UID is a Unix
// domain stream socket "<folder>/UID/NAME" (`UserPipeFolder`, `PipeSocketPath`): every user
// has a folder of its own inside the pipe folder, so no user can create, hold or remove a
// pipe or lock that another user's open needs. The pipe folder is a parameter of every call;
// the installed service uses kDefaultPipeFolder. The service makes the user folders (owned by
// the service's user, open to that one user through an access control list); the library is
// the server (bind, listen, accept), the relaying service the client.
//
// Who may connect: the server end accepts a client only when the client's user
// (SO_PEERCRED) is the owner of the user folder, that is the service's own user. Any other
// client is refused at once and Connect reports kFailed.
//
// Modes: the socket file is made 0660 before anyone can connect (the user folder's default
// access control list lets the service's user connect to it).
//
// One server end per name: a process that creates the pipe DeDaduroZodi takes the name's
// turn first (an exclusive lock on the file "<folder>/UID/NAME.lock", taken without waiting;
// the caller repeats on its own clock). A second process of the same user gets kBusy until
// the first ends its turn, and then goes ahead: both opens work, one after the other.
//
// Every wait has a limit in milliseconds from the caller; loops around these calls measure
// their time on platform::Clock.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os_handle.h"

namespace platform {

// The pipe folder of the installed service (created by its systemd unit).
inline constexpr std::string_view kDefaultPipeFolder = "/run/ZuzIruvudAra";

enum class PipeIo {
  kOk,
  kFailed,    // an error of the system call; for Connect also a refused client
  kTimedOut,  // nothing within the limit
  kEnded,     // the peer closed the stream (Read only)
};

enum class PipeTurn { kTaken, kBusy, kFailed };

class NamedPipe {
 public:
  virtual ~NamedPipe() = default;

  // Creates the server end of `pipeName` ("\\.\pipe\NAME") in `folder` (CreateNamedPipe);
  // kInvalidOsHandle on failure. A stale socket of that name that nobody listens on any more
  // is replaced.
  virtual OsHandle Create(const std::string& folder, std::string_view pipeName) = 0;
  // Waits at most `limitMs` for the service to connect (ConnectNamedPipe). kOk: a client of
  // the folder owner's user is connected, and `handle` now stands for that connection (the
  // socket file is removed, the name free again). A handle that is connected already
  // answers kOk at once.
  virtual PipeIo Connect(OsHandle handle, std::uint32_t limitMs) = 0;
  // One read of at most `count` bytes, waiting at most `limitMs` for the first byte.
  virtual PipeIo Read(OsHandle handle, void* buffer, std::uint32_t count, std::uint32_t* read,
                      std::uint32_t limitMs) = 0;
  // Writes all `count` bytes within `limitMs`.
  virtual bool Write(OsHandle handle, const void* data, std::uint32_t count,
                     std::uint32_t limitMs) = 0;
  // Waits until everything written has been handed on (FlushFileBuffers).
  virtual bool Flush(OsHandle handle) = 0;
  // Ends the peer's connection to the server end `handle` (DisconnectNamedPipe).
  virtual bool Disconnect(OsHandle handle) = 0;
  // Closes the handle; a server end nobody connected to also loses its socket file.
  virtual bool Close(OsHandle handle) = 0;

  // Takes the machine-wide turn for creating `pipeName` in `folder`, without waiting.
  virtual PipeTurn TakeTurn(const std::string& folder, std::string_view pipeName,
                            OsHandle* turn) = 0;
  virtual void EndTurn(OsHandle turn) = 0;
};

NamedPipe& RealNamedPipe();

// "<folder>/UID": the folder of user `uid`'s pipes inside the pipe folder `folder`, or "" for
// an empty `folder`. Shared by the library (its effective user) and the service.
std::string UserPipeFolder(const std::string& folder, unsigned uid);

// "<userFolder>/NAME" for the pipe "\\.\pipe\NAME" (the prefix matched without regard to
// case), or "" when the name has no such prefix, is empty, holds a slash, is "." or "..", or
// the path does not fit a Unix socket address. Shared by the library and the service.
std::string PipeSocketPath(const std::string& userFolder, std::string_view pipeName);

// NAME of "\\.\pipe\NAME", under the same rules as PipeSocketPath; "" when refused.
std::string PipeEntryName(std::string_view pipeName);

}  // namespace platform
