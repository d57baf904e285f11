#pragma once
// `readerlink watch`: readers arriving and leaving on every attachment, and cards inserted and
// removed in PC/SC readers, one event a line, live until interrupted.
//
// Devices (HID readers of vendor 163c, USB serial adapters, mass-storage readers, the vendor
// driver's nodes): every add or remove event of the system's device events makes the watcher
// list the readers again, as `readerlink list` does, and compare; what appeared or went is
// reported under the name `list` gives it. The events come from udev (libudev), or, without a
// running udevd, from the kernel itself (raw events: no udev properties, and a node may not
// have its final permissions yet). Network readers announce nothing and are not watched.
//
// PC/SC: GetStatusChange on every reader and on the plug-and-play name. The service may flag
// only changes made during the call, so after every return the readers are listed again and
// compared. When pcscd goes away the watcher says so, and takes a new context once it is back.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/pcsc.h"
#include "tools/readerlink/apdu.h"
#include "tools/readerlink/listing.h"

namespace readerlink {

struct WatchEvent {
  std::string source;     // "udev", "kernel", "pcsc", "" for notes
  std::string name;       // what a fresh process opens it by ("ccid1", "hid2", "com3"); may be ""
  std::string what;       // "present", "arrived", "left", "renumbered", "card present",
                          // "card inserted", "card removed", "service stopped",
                          // "service started", "note"
  std::string transport;  // "PC/SC", "HID", "serial", "mass storage", "vendor driver"
  std::string detail;     // the reader's name, node, instance id; the text of a note
  Bytes atr;              // card present or inserted
  std::chrono::system_clock::time_point time = std::chrono::system_clock::now();
};

// One line of text, or one JSON object, without the line end.
std::string WatchLine(const WatchEvent& event, bool json);

// ---- device events --------------------------------------------------------------------------

// One device event, as udev (or the kernel) reports it.
struct DeviceEvent {
  std::string action;     // "add", "remove", "change", "bind", …
  std::string subsystem;  // "hidraw", "tty", "scsi_generic", "usb", …
  std::string devpath;    // /devices/…
  std::string devname;    // /dev/… ("" when the device has no node)
  std::map<std::string, std::string> properties;
};

class DeviceEventSource {
 public:
  virtual ~DeviceEventSource() = default;
  // Waits up to `timeoutMs` for the next event; false when none came.
  virtual bool Next(int timeoutMs, DeviceEvent* event) = 0;
  // "udev", or "kernel" when the kernel's own events are heard (no udevd).
  virtual const std::string& Kind() const = 0;
};

// The system's device events through libudev: udev's when udevd runs, otherwise the
// kernel's. Null, with the reason in `*why`, when neither can be heard.
std::unique_ptr<DeviceEventSource> OpenDeviceEvents(std::string* why);

// Events recorded as `udevadm monitor --property` prints them: a header line "UDEV  [time]
// ACTION DEVPATH (SUBSYSTEM)" or "KERNEL[time] …", then KEY=VALUE lines, a blank line after
// each event. The source's kind is that of the first header. Events are given out in order,
// one per Next, each after `before` is called with its index (a test changes the simulated
// devices there, as the real device would have changed before its event).
class RecordedDeviceEvents final : public DeviceEventSource {
 public:
  explicit RecordedDeviceEvents(const std::string& recording);
  bool Next(int timeoutMs, DeviceEvent* event) override;
  const std::string& Kind() const override { return kind_; }
  std::size_t Size() const { return events_.size(); }

  std::function<void(std::size_t index)> before;

 private:
  std::string kind_ = "udev";
  std::vector<DeviceEvent> events_;
  std::size_t next_ = 0;
};

// Readers of every attachment but PC/SC, compared after each add or remove event.
class DeviceWatcher {
 public:
  DeviceWatcher(std::string devFolder, std::string source);
  // What is there now: "present" events and notes.
  std::vector<WatchEvent> Start();
  // What an event changed.
  std::vector<WatchEvent> OnEvent(const DeviceEvent& event);

 private:
  std::vector<WatchEvent> Compare(const Listing& now, bool first);

  std::string devFolder_;
  std::string source_;
  std::vector<ListedReader> readers_;
  std::vector<std::string> notes_;
};

// ---- PC/SC ------------------------------------------------------------------------------------

class PcscWatcher {
 public:
  explicit PcscWatcher(platform::Pcsc& pcsc) : pcsc_(pcsc) {}
  ~PcscWatcher();
  PcscWatcher(const PcscWatcher&) = delete;
  PcscWatcher& operator=(const PcscWatcher&) = delete;

  // Waits up to `waitMs` for a change and returns what changed; the first call returns what
  // is there. Without the service it returns at once (having said so once).
  std::vector<WatchEvent> Poll(std::uint32_t waitMs);
  // Whether a context is held (the service answered the last call).
  bool Connected() const { return hasContext_; }

 private:
  struct Reader {
    std::string name;
    std::uint32_t state = platform::kPcscStateUnaware;  // the last event state, CHANGED cleared
    bool known = false;                                  // a state has been seen
    bool countKnown = false;  // the insertion count in `state` is the service's current one
  };
  void Lost(std::vector<WatchEvent>& events, platform::PcscResult result);
  // Compares a state the service reported with what was known of the reader.
  void Update(Reader& reader, const platform::PcscReaderState& state, std::vector<WatchEvent>& events);
  std::string NameOf(const std::string& reader) const;

  platform::Pcsc& pcsc_;
  platform::PcscContext context_ = 0;
  bool hasContext_ = false;
  bool started_ = false;      // the first listing was reported
  bool lost_ = false;         // the service went away (or was never there) and it was said
  std::uint32_t pnpState_ = platform::kPcscStateUnaware;
  std::vector<Reader> readers_;  // in the service's order
};

// Runs `readerlink watch` until the process is ended: prints the notes, what is there, then
// every change. Ends with kExitOutput (5) once `out` cannot be written (a closed pipe). `devices` may be null (device events cannot be heard: `why` says why).
// `rounds` limits the loop for tests (0: no limit); `waitMs` is the longest single wait.
int Watch(std::FILE* out, bool json, platform::Pcsc& pcsc, DeviceEventSource* devices,
          const std::string& why, const std::string& devFolder, std::uint32_t waitMs = 250,
          std::size_t rounds = 0);

}  // namespace readerlink
