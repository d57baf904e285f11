// The system's device events through libudev.

#include <libudev.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/readerlink/watch.h"

namespace readerlink {
namespace {

// udevd's control socket: present while udevd runs.
constexpr const char* kUdevControl = "/run/udev/control";

// UdevEvents owns the libudev context and monitor that OpenDeviceEvents hands over after receiving
// is enabled, and releases both together in its destructor. Copying is deleted so that neither
// reference is dropped twice.
class UdevEvents final : public DeviceEventSource {
 public:
  UdevEvents(udev* context, udev_monitor* monitor, std::string kind)
      : udev_(context), monitor_(monitor), kind_(std::move(kind)) {}
  ~UdevEvents() override {
    udev_monitor_unref(monitor_);
    udev_unref(udev_);
  }
  UdevEvents(const UdevEvents&) = delete;
  UdevEvents& operator=(const UdevEvents&) = delete;

  // Next can wait at most timeoutMs. A timeout, a poll error and a message the monitor cannot turn
  // into a device all return false. Missing fields become empty strings. The properties map is
  // cleared first, so a reused DeviceEvent keeps no keys from the previous event.
  bool Next(int timeoutMs, DeviceEvent* event) override {
    pollfd fd{udev_monitor_get_fd(monitor_), POLLIN, 0};
    if (::poll(&fd, 1, timeoutMs) <= 0) return false;
    udev_device* device = udev_monitor_receive_device(monitor_);
    if (device == nullptr) return false;
    const auto text = [](const char* value) { return std::string(value != nullptr ? value : ""); };
    event->action = text(udev_device_get_action(device));
    event->subsystem = text(udev_device_get_subsystem(device));
    event->devpath = text(udev_device_get_devpath(device));
    event->devname = text(udev_device_get_devnode(device));
    event->properties.clear();
    for (udev_list_entry* entry = udev_device_get_properties_list_entry(device); entry != nullptr;
         entry = udev_list_entry_get_next(entry)) {
      event->properties[text(udev_list_entry_get_name(entry))] = text(udev_list_entry_get_value(entry));
    }
    // The device is released only after its strings are copied, because the returned pointers
    // belong to it.
    udev_device_unref(device);
    return true;
  }

  const std::string& Kind() const override { return kind_; }

 private:
  udev* udev_;
  udev_monitor* monitor_;
  std::string kind_;
};

}  // namespace

std::unique_ptr<DeviceEventSource> OpenDeviceEvents(std::string* why) {
  udev* context = udev_new();
  if (context == nullptr) {
    *why = "libudev: udev_new failed";
    return nullptr;
  }
  // Without udevd nothing is sent on udev's channel: hear the kernel's own events instead.
  const std::string kind = ::access(kUdevControl, F_OK) == 0 ? "udev" : "kernel";
  udev_monitor* monitor = udev_monitor_new_from_netlink(context, kind.c_str());
  if (monitor == nullptr || udev_monitor_enable_receiving(monitor) < 0) {
    *why = "cannot listen to the " + kind + "'s device events: " + std::strerror(errno);
    if (monitor != nullptr) udev_monitor_unref(monitor);
    udev_unref(context);
    return nullptr;
  }
  // From here the context and monitor are owned by the returned object.
  return std::make_unique<UdevEvents>(context, monitor, kind);
}

}  // namespace readerlink
