// ZuzIruvudAra: the relaying service of the device pipe service (see relay_service.h).
//
//   ZuzIruvudAra [--config FILE] [--pipe-folder DIR] [--group NAME] [--simulated-scsi]
//
// --config      the configuration file (default /etc/readerdemo/ZuzIruvudAra.conf; when the
//               default file is missing the built-in defaults apply)
// --pipe-folder where the library creates its pipes (default /run/ZuzIruvudAra)
// --group       the group whose members are served (default readerdemo)
// --simulated-scsi  FOR TESTS ONLY: the SCSI devices are simulated readers instead of the
//               system's (see simulated_scsi.h); serial ports stay real.
// Options override the file. Logs go to standard error; SIGTERM and SIGINT stop the service.

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/named_pipe.h"
#include "service/relay_service.h"
#include "service/scsi_access.h"
#include "service/serial_line.h"
#include "service/simulated_scsi.h"

namespace {

std::atomic<bool> stopRequested{false};

void OnStop(int) { stopRequested = true; }

int Usage(const char* problem) {
  std::fprintf(stderr,
               "ZuzIruvudAra: %s\nusage: ZuzIruvudAra [--config FILE] [--pipe-folder DIR] "
               "[--group NAME] [--simulated-scsi]\n",
               problem);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  static_assert(std::atomic<bool>::is_always_lock_free);
  constexpr char kDefaultConfig[] = "/etc/readerdemo/ZuzIruvudAra.conf";
  std::string configPath;
  std::string folder;
  std::string group;
  bool simulatedScsi = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    if (arg == "--config") {
      if (!value(configPath)) return Usage("--config needs a file");
    } else if (arg == "--pipe-folder") {
      if (!value(folder)) return Usage("--pipe-folder needs a folder");
    } else if (arg == "--group") {
      if (!value(group)) return Usage("--group needs a group");
    } else if (arg == "--simulated-scsi") {
      simulatedScsi = true;
    } else {
      return Usage(("unknown argument " + arg).c_str());
    }
  }

  relay::Config config;
  config.pipeFolder = std::string(platform::kDefaultPipeFolder);
  config.group = "readerdemo";
  const bool explicitConfig = !configPath.empty();
  if (!explicitConfig) configPath = kDefaultConfig;
  if (explicitConfig || ::access(configPath.c_str(), F_OK) == 0) {
    std::string error;
    if (!relay::LoadConfig(configPath, config, error)) {
      std::fprintf(stderr, "ZuzIruvudAra: %s\n", error.c_str());
      return 1;
    }
  }
  if (!folder.empty()) config.pipeFolder = folder;
  if (!group.empty()) config.group = group;

  relay::DeviceAccess devices = simulatedScsi ? relay::SimulatedScsiAccess() : relay::ScsiAccess();
  devices.openSerial = &relay::OpenSerialLine;
  devices.closeSerial = &relay::CloseSerialLine;

  struct sigaction stop {};
  stop.sa_handler = &OnStop;
  ::sigaction(SIGTERM, &stop, nullptr);
  ::sigaction(SIGINT, &stop, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  if (simulatedScsi) std::fprintf(stderr, "ZuzIruvudAra: SCSI devices are simulated\n");
  return relay::RunRelayService(config, devices, stopRequested);
}
