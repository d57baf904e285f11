// ZuzIruvudAra: the relaying service of the device pipe service (see relay_service.h).
//
//   ZuzIruvudAra [--config FILE] [--pipe-folder DIR] [--group NAME]
//
// --config      the configuration file (default /etc/readerdemo/ZuzIruvudAra.conf; when the
//               default file is missing the built-in defaults apply)
// --pipe-folder where the members' pipe folders are made (default /run/ZuzIruvudAra)
// --group       the group whose members are served (default readerdemo)
// Options override the file. Logs go to standard error; SIGTERM and SIGINT stop the service.
//
// Built with RELAY_SIMULATED_SCSI (the test program ZuzIruvudAra-simulated, never installed)
// it also takes --simulated-scsi: the SCSI devices are simulated readers instead of the
// system's (see simulated_scsi.h); serial ports stay real.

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
#ifdef RELAY_SIMULATED_SCSI
#include "service/simulated_scsi.h"
#endif

namespace {

std::atomic<bool> stopRequested{false};

void OnStop(int) { stopRequested = true; }

#ifdef RELAY_SIMULATED_SCSI
constexpr char kSimulatedOption[] = " [--simulated-scsi]";
#else
constexpr char kSimulatedOption[] = "";
#endif

int Usage(const char* problem) {
  std::fprintf(stderr,
               "ZuzIruvudAra: %s\nusage: ZuzIruvudAra [--config FILE] [--pipe-folder DIR] "
               "[--group NAME]%s\n",
               problem, kSimulatedOption);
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
#ifdef RELAY_SIMULATED_SCSI
    } else if (arg == "--simulated-scsi") {
      simulatedScsi = true;
#endif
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

#ifdef RELAY_SIMULATED_SCSI
  relay::DeviceAccess devices = simulatedScsi ? relay::SimulatedScsiAccess() : relay::ScsiAccess();
#else
  relay::DeviceAccess devices = relay::ScsiAccess();
#endif
  devices.openSerial = [aliases = config.portAliasFolder](std::uint8_t number, std::uint32_t baud,
                                                          char parity) {
    return relay::OpenSerialLine(aliases, number, baud, parity);
  };
  devices.closeSerial = &relay::CloseSerialLine;

  struct sigaction stop {};
  stop.sa_handler = &OnStop;
  ::sigaction(SIGTERM, &stop, nullptr);
  ::sigaction(SIGINT, &stop, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  if (simulatedScsi) std::fprintf(stderr, "ZuzIruvudAra: SCSI devices are simulated\n");
  return relay::RunRelayService(config, devices, stopRequested);
}
