#pragma once
// Points a serial port name (com3, …) at a device node for the length of a test: a fresh
// XDG_CONFIG_HOME holding the alias symlink readerdemo/ports/<port>, readable by every user
// (tests that drop privileges open the port through it too). The previous XDG_CONFIG_HOME
// comes back on destruction.

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_folder.h"

namespace testsupport {

class PortAlias {
 public:
  PortAlias(const std::string& port, const std::string& node) {
    const std::filesystem::path root = folder_.path();
    const std::filesystem::path ports = root / "readerdemo" / "ports";
    std::filesystem::create_directories(ports);
    for (auto p = ports; p != root.parent_path(); p = p.parent_path()) ::chmod(p.c_str(), 0755);
    std::filesystem::create_symlink(node, ports / port);
  }

 private:
  TempFolder folder_{"port_alias"};
  ScopedEnv configHome_{"XDG_CONFIG_HOME", folder_.path()};
};

}  // namespace testsupport
