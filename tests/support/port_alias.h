#pragma once
// Points a serial port name (com3, …) at a device node for the length of a test: a fresh
// XDG_CONFIG_HOME holding the alias symlink readerdemo/ports/<port>, readable by every user
// (tests that drop privileges open the port through it too). The previous XDG_CONFIG_HOME
// comes back on destruction.

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace testsupport {

class PortAlias {
 public:
  PortAlias(const std::string& port, const std::string& node) {
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) previous_ = old;
    char pattern[] = "/tmp/port_alias_XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    const std::filesystem::path ports = root_ / "readerdemo" / "ports";
    std::filesystem::create_directories(ports);
    for (auto p = ports; p != root_.parent_path(); p = p.parent_path()) ::chmod(p.c_str(), 0755);
    std::filesystem::create_symlink(node, ports / port);
    ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
  }
  ~PortAlias() {
    if (previous_) {
      ::setenv("XDG_CONFIG_HOME", previous_->c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  PortAlias(const PortAlias&) = delete;
  PortAlias& operator=(const PortAlias&) = delete;

 private:
  std::filesystem::path root_;
  std::optional<std::string> previous_;
};

}  // namespace testsupport
