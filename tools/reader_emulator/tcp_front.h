#pragma once
// A network reader: listens on an IPv4 address, takes any number of connections, and answers
// every plain (or enveloped) request on a connection with the answer layout. A connection
// that sends bytes that cannot be a request is closed (a stream cannot be resynchronised).

#include <cstdint>
#include <string>
#include <vector>

#include "tools/reader_emulator/front.h"

namespace emu {

enum class TcpForm { kPlain, kEnvelope };

class TcpFront : public Front {
 public:
  // Port 0 picks a free port; Port() tells which once Start() succeeded.
  TcpFront(Engine& engine, TcpForm form, std::string host = "127.0.0.1", std::uint16_t port = 0);
  ~TcpFront() override;

  std::uint16_t Port() const { return port_; }
  std::string Ready() const override { return host_ + ":" + std::to_string(port_); }

 private:
  struct Connection {
    int fd = -1;
    Bytes received;
  };

  bool Open(std::string* error) override;
  void Serve() override;
  void Close() override;
  // Reads what arrived and answers every complete request; false when the connection ends.
  bool Receive(Connection& c);

  TcpForm form_;
  std::string host_;
  std::uint16_t port_;
  int listener_ = -1;
  std::vector<Connection> connections_;
};

}  // namespace emu
