#pragma once
// One DeviceExchange as the end-to-end suites make it: a 1024-byte response buffer, the result,
// and as many response bytes as the length byte says.

#include <cstdint>
#include <vector>

#include "devicelink/device_link.h"

namespace testsupport {

struct ExchangeResult {
  std::uint32_t status;
  std::vector<std::uint8_t> data;
};

inline ExchangeResult Exchange(DeviceHandle* h, const std::vector<std::uint8_t>& cmd) {
  std::uint8_t len = 0;
  std::vector<std::uint8_t> resp(1024);
  const std::uint32_t status = DeviceExchange(h, static_cast<std::uint32_t>(cmd.size()), cmd.data(),
                                              &len, resp.data(), resp.size());
  resp.resize(len);  // 0 after a failure
  return {status, resp};
}

}  // namespace testsupport
