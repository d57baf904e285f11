#pragma once
// Simulated service query: the test says whether the service runs and counts the questions.

#include <string>

#include "platform/service_query.h"

namespace platform::sim {

class SimServiceQuery final : public ServiceQuery {
 public:
  bool IsRunning(const std::string& pipeFolder, std::string_view service) override {
    ++queries;
    lastFolder = pipeFolder;
    lastService = std::string(service);
    return running;
  }
  bool running = true;
  int queries = 0;
  std::string lastFolder;
  std::string lastService;
};

}  // namespace platform::sim
