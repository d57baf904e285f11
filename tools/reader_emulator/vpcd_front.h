#pragma once
// The card of pcscd's virtual reader driver (vpcd): connects to vpcd as its client, which
// puts the card into the virtual reader; closing the connection takes it out again.
//
// Both ways a message is a length (2 bytes, high first) and a payload. A payload of one byte
// from vpcd is a control code: 0 power off, 1 power on, 2 reset (all three drop announced
// response bytes; none is answered), 4 asks for the ATR. Any other payload is a command APDU,
// answered with data and status word. vpcd writes length and payload in two sends, so every
// read is preceded by TCP_QUICKACK (and the socket has TCP_NODELAY): without them each round
// trip waits for a delayed acknowledgement.
//
// When vpcd closes the connection (pcscd restarting) or a close fault drops it, the front
// connects again every kRetryMillis until stopped.

#include <atomic>
#include <cstdint>
#include <string>

#include "tools/reader_emulator/front.h"

namespace emu {

class VpcdFront : public Front {
 public:
  static constexpr std::uint16_t kDefaultPort = 35963;
  static constexpr int kRetryMillis = 100;
  // T=1 offered; pcsc-lite picks from what the ATR lists.
  static Bytes DefaultAtr() { return {0x3B, 0x80, 0x80, 0x01, 0x01}; }

  // Start() keeps trying to connect for up to connectWaitMillis (vpcd may still be coming up).
  VpcdFront(Engine& engine, std::string host = "127.0.0.1", std::uint16_t port = kDefaultPort,
            Bytes atr = DefaultAtr(), int connectWaitMillis = 10000);
  ~VpcdFront() override;

  std::string Ready() const override { return host_ + ":" + std::to_string(port_); }
  // Whether the card is in the reader now (connected to vpcd).
  bool Connected() const { return connected_.load(); }
  // Leaves out TCP_QUICKACK, to measure what it saves; call before Start().
  void SetQuickAck(bool on) { quickAck_ = on; }

 private:
  bool Open(std::string* error) override;
  void Serve() override;
  void Close() override;
  bool Connect(std::string* error);
  void Disconnect(const char* why);
  // Answers every complete message received; false when the connection is to be dropped.
  bool Answer();

  std::string host_;
  std::uint16_t port_;
  Bytes atr_;
  int connectWaitMillis_;
  bool quickAck_ = true;
  int socket_ = -1;
  std::atomic<bool> connected_{false};
  Bytes received_;
};

}  // namespace emu
