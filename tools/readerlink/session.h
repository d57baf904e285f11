#pragma once
// One readerlink session on one reader: open, exchanges, reset, close; the text or JSON
// report of each step, the trace of every frame, the record of the card's answers, and the
// exit code the session earns.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "devicelink/device_link.h"
#include <optional>

#include "tools/readerlink/apdu.h"
#include "tools/readerlink/names.h"
#include "tools/readerlink/reason.h"
#include "tools/readerlink/record_file.h"

namespace readerlink {

// Exit codes.
inline constexpr int kExitOk = 0;          // every answer 90 00 or 61 xx
inline constexpr int kExitCardStatus = 1;  // a card answered another status word
inline constexpr int kExitOpenFailed = 2;
inline constexpr int kExitUsage = 3;
inline constexpr int kExitLibrary = 4;     // DeviceLink answered one of its own values
// Standard output could not be written (closed, or a pipe whose reader has gone, as with
// `| head -1`): readerlink stops at the first failed write instead of going on unheard.
inline constexpr int kExitOutput = 5;

// Flushes `out` and tells whether everything written to it so far has gone out; the first
// time it has not, says so on `err` ("readerlink: cannot write to standard output: …").
bool OutputWorks(std::FILE* out, std::FILE* err);

// The rate a serial reader is opened at when no --baud is given.
inline constexpr std::uint32_t kDefaultBaud = 9600;

struct SessionOptions {
  std::string name;
  Transport transport = Transport::kSerial;
  std::uint32_t param = 0;
  std::uint32_t option = 0;
  bool json = false;
  bool trace = false;
  bool verbose = false;          // say which reader was opened; decode a PC/SC card's ATR
  bool autoGetResponse = true;   // DeviceSetAutoGetResponse
  std::optional<std::uint32_t> timeoutMs;  // the transport's answer limit (--timeout)
  std::string recordFile;  // "" for none
};

// Why --timeout cannot apply to a transport, or null when it sets the transport's answer
// limit (serial: the wait for each byte; TCP: the wait for an answer; HID: the wait for each
// input report).
const char* TimeoutRefusal(Transport transport);

class Session {
 public:
  Session(SessionOptions options, std::FILE* out, std::FILE* err);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Makes the record file (--record), then opens the reader; on failure reports what was
  // tried and returns false (exit code 3 for the record file, 2 for the reader).
  bool Open();
  // Sends one command and reports the answer. `line` is the script line (0 for none).
  // True when the card answered 90 00 or 61 xx.
  bool Exchange(const Bytes& command, int line = 0);
  // A script's "reset": a warm (or `cold`) card reset on PC/SC, and on other attachments a
  // close and reopen; false when it fails.
  bool Reset(int line, bool cold = false);
  // Closes the reader and, when the reader was opened, puts the record file in place;
  // returns the exit code of the session.
  int Finish();
  // False once a write to the output has failed: nothing more should be sent to the reader.
  bool OutputFailed() const { return exitCode_ == kExitOutput; }

 private:
  struct Recorded {
    Bytes command;
    std::vector<Bytes> answers;  // data + SW1 SW2, in order
  };

  DeviceHandle* OpenReader(std::vector<std::string>* diagnostics);
  // The ATR of the open PC/SC card as JSON members (",\"atr\":…", the decoding with
  // --verbose) or text lines; nothing for other attachments.
  std::string AtrJson();
  void PrintAtr();
  // The card reset of a PC/SC handle.
  bool ResetCard(int line, bool cold);
  void Remember(const Bytes& command, Bytes answer);
  void Note(int code);
  // The reason and hint of a failed open or exchange, on the error stream.
  void PrintFailure(const FailureReason& failure);
  // Writes the rules (and their header) to the record file.
  void WriteRecord(std::FILE* file) const;
  // Flushes the output after a step; a failed write ends the session's output (kExitOutput).
  void FlushOutput();

  SessionOptions options_;
  std::FILE* out_;
  std::FILE* err_;
  DeviceHandle* handle_ = kInvalidDeviceHandle;
  int exitCode_ = kExitOk;
  bool opened_ = false;  // the reader was opened at least once
  std::uint8_t openedKind_ = 0;  // the transport kind of the recorded reader
  Bytes openedAtr_;              // its card's ATR (PC/SC), for the replay command
  RecordFile recordFile_;
  std::vector<Recorded> record_;
  std::vector<std::string> unrecorded_;  // exchanges the record leaves out, as comments
};

}  // namespace readerlink
