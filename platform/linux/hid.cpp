// HID devices on Linux through hidraw.
//
// Listing reads sysfs: every /sys/class/hidraw/hidrawN has a `device` folder (the HID
// device) whose `uevent` carries HID_ID=<bus>:<vendor>:<product> in hexadecimal and whose
// `report_descriptor` holds the raw descriptor. The USB interface above that folder names
// the device in its path (see ListHidrawNodes); Open lists afresh to find the node that
// carries the path now. An opened node gives its descriptor through
// HIDIOCGRDESC, so capabilities are read from the device itself at every request.
//
// hidraw delivers input reports of a device without numbered reports without the report ID
// byte; ReadReport puts the 0x00 in front so every caller sees the same report shape.

#include "platform/hid.h"

#include "devicelink/last_error.h"
#include "platform/ascii.h"
#include "platform/usb_identity.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {

// ---------------------------------------------------------------------------------------
// Report descriptor

namespace {

struct GlobalItems {
  std::uint32_t usagePage = 0;
  std::uint32_t reportSize = 0;
  std::uint32_t reportId = 0;
  std::uint32_t reportCount = 0;
};

std::uint16_t ByteLength(const std::vector<std::uint64_t>& bitsById) {
  std::uint64_t most = 0;
  for (std::uint64_t bits : bitsById) most = std::max(most, bits);
  if (most == 0) return 0;
  const std::uint64_t bytes = (most + 7) / 8 + 1;  // plus the report ID byte
  return static_cast<std::uint16_t>(std::min<std::uint64_t>(bytes, 0xFFFF));
}

}  // namespace

HidDescriptorInfo ParseHidReportDescriptor(std::span<const std::uint8_t> d) {
  HidDescriptorInfo info;
  GlobalItems global;
  std::vector<GlobalItems> stack;
  // Bits per report type (input, output, feature), by report ID.
  std::vector<std::uint64_t> bits[3] = {std::vector<std::uint64_t>(256),
                                        std::vector<std::uint64_t>(256),
                                        std::vector<std::uint64_t>(256)};
  bool haveLocalUsage = false;
  std::uint32_t localUsage = 0;  // page in the high half when given as an extended usage
  bool topLevelSeen = false;
  int depth = 0;

  std::size_t i = 0;
  while (i < d.size()) {
    const std::uint8_t prefix = d[i];
    if (prefix == 0xFE) {  // long item: size, tag, data
      if (i + 2 >= d.size()) return info;
      i += 3u + d[i + 1];
      continue;
    }
    const std::size_t size = (prefix & 3) == 3 ? 4 : (prefix & 3);
    if (i + 1 + size > d.size()) return info;
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < size; ++k) value |= static_cast<std::uint32_t>(d[i + 1 + k]) << (8 * k);
    const int type = (prefix >> 2) & 3;
    const int tag = prefix >> 4;
    i += 1 + size;

    if (type == 1) {  // global
      switch (tag) {
        case 0: global.usagePage = value; break;
        case 7: global.reportSize = value; break;
        case 8:
          global.reportId = value & 0xFF;
          info.numberedReports = true;
          break;
        case 9: global.reportCount = value; break;
        case 10: stack.push_back(global); break;
        case 11:
          if (!stack.empty()) {
            global = stack.back();
            stack.pop_back();
          }
          break;
        default: break;
      }
    } else if (type == 2) {  // local
      if (tag == 0 && !haveLocalUsage) {
        haveLocalUsage = true;
        localUsage = size == 4 ? value : ((global.usagePage & 0xFFFF) << 16) | (value & 0xFFFF);
      }
    } else if (type == 0) {  // main
      const int reportType = tag == 8 ? 0 : tag == 9 ? 1 : tag == 11 ? 2 : -1;
      if (reportType >= 0) {
        bits[reportType][global.reportId] +=
            static_cast<std::uint64_t>(global.reportSize) * global.reportCount;
      } else if (tag == 10) {  // collection
        if (depth == 0 && !topLevelSeen) {
          topLevelSeen = true;
          info.caps.usagePage = static_cast<std::uint16_t>(localUsage >> 16);
          info.caps.usage = static_cast<std::uint16_t>(localUsage & 0xFFFF);
        }
        ++depth;
      } else if (tag == 12 && depth > 0) {  // end collection
        --depth;
      }
      haveLocalUsage = false;  // local items end at every main item
      localUsage = 0;
    }
  }
  info.caps.inputReportLength = ByteLength(bits[0]);
  info.caps.outputReportLength = ByteLength(bits[1]);
  info.caps.featureReportLength = ByteLength(bits[2]);
  info.complete = true;
  return info;
}

// ---------------------------------------------------------------------------------------
// Listing and device paths

namespace {

bool ReadFile(const std::filesystem::path& file, std::vector<std::uint8_t>& out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// HID_ID=0003:0000163C:00000A01 -> vendor, product.
bool ParseHidId(const std::vector<std::uint8_t>& uevent, std::uint16_t& vendor,
                std::uint16_t& product) {
  const std::string text(uevent.begin(), uevent.end());
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    unsigned bus = 0, v = 0, p = 0;
    if (line.rfind("HID_ID=", 0) == 0 && std::sscanf(line.c_str() + 7, "%x:%x:%x", &bus, &v, &p) == 3) {
      vendor = static_cast<std::uint16_t>(v & 0xFFFF);
      product = static_cast<std::uint16_t>(p & 0xFFFF);
      return true;
    }
    at = end + 1;
  }
  return false;
}

// The paths a reader is named by stay within this length.
constexpr std::size_t kMaxPathLength = 127;

// "\\?\hid#vid_163c&pid_0a01&mi_00#": vendor, product and USB interface, each part ended by
// a delimiter.
std::string PathHead(std::uint16_t vendor, std::uint16_t product, int interfaceNumber) {
  char head[48];
  std::snprintf(head, sizeof head, "\\\\?\\hid#vid_%04x&pid_%04x&mi_%02x#", vendor, product,
                static_cast<unsigned>(interfaceNumber) & 0xFFu);
  return head;
}

struct ListedNode {
  unsigned number = 0;  // N of hidrawN
  HidInterface item;
};

// Every hidraw node with a readable HID_ID, in node order, each named by what identifies the
// device itself rather than by its node number, which the kernel hands out afresh at every
// plug-in:
//   <head>sn_<serial>#   a USB device with a plain serial number that no other listed node
//                        of the same head shares (two readers of one model stay apart);
//   <head>port_<port>#   any other USB device: the physical port chain, e.g. 1-1.2;
//   \\?\hid#vid_xxxx&pid_xxxx#hidrawN#   a device that is not on USB (no stable name).
// Every part ends in '&' or '#', so that no path is contained in another: "port_1-1#" does
// not occur inside "port_1-1.2#".
std::vector<ListedNode> ListHidrawNodes(const std::string& sysfsClassDir) {
  std::vector<std::pair<unsigned, std::filesystem::path>> folders;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(sysfsClassDir, ec)) {
    const std::string name = entry.path().filename().string();
    unsigned number = 0;
    char tail = 0;
    if (std::sscanf(name.c_str(), "hidraw%u%c", &number, &tail) == 1) {
      folders.emplace_back(number, entry.path());
    }
  }
  std::sort(folders.begin(), folders.end());

  std::vector<ListedNode> nodes;
  std::vector<std::string> bySerial;  // the serial-named path of each node, or ""
  std::vector<std::string> byPort;
  for (const auto& [number, folder] : folders) {
    std::vector<std::uint8_t> uevent, descriptor;
    ListedNode node;
    node.number = number;
    if (!ReadFile(folder / "device" / "uevent", uevent) ||
        !ParseHidId(uevent, node.item.vendorId, node.item.productId)) {
      continue;
    }
    if (ReadFile(folder / "device" / "report_descriptor", descriptor)) {
      const HidDescriptorInfo info = ParseHidReportDescriptor(descriptor);
      node.item.usagePage = info.caps.usagePage;
      node.item.usage = info.caps.usage;
    }
    UsbIdentity usb;
    std::string serialPath, portPath;
    if (UsbIdentityOf((folder / "device").string(), usb)) {
      const std::string head =
          PathHead(node.item.vendorId, node.item.productId, usb.interfaceNumber);
      constexpr std::size_t kSerialFrame = 4;  // "sn_" and the closing '#'
      if (head.size() + kSerialFrame < kMaxPathLength &&
          IsPlainSerial(usb.serial, kMaxPathLength - head.size() - kSerialFrame)) {
        serialPath = head + "sn_" + usb.serial + "#";
      }
      portPath = head + "port_" + usb.portPath + "#";
    } else {
      char path[64];
      std::snprintf(path, sizeof path, "\\\\?\\hid#vid_%04x&pid_%04x#hidraw%u#",
                    node.item.vendorId, node.item.productId, number);
      portPath = path;
    }
    nodes.push_back(std::move(node));
    bySerial.push_back(std::move(serialPath));
    byPort.push_back(std::move(portPath));
  }
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const bool shared =
        !bySerial[i].empty() && std::count_if(bySerial.begin(), bySerial.end(), [&](const std::string& other) {
          return UpperAscii(other) == UpperAscii(bySerial[i]);  // slots compare paths upper-cased
        }) > 1;
    nodes[i].item.path = bySerial[i].empty() || shared ? byPort[i] : bySerial[i];
  }
  return nodes;
}

}  // namespace

std::string HidrawNodeOfPath(const std::string& path, const std::string& sysfsClassDir,
                             const std::string& devDir) {
  const std::string wanted = UpperAscii(path);
  for (const ListedNode& node : ListHidrawNodes(sysfsClassDir)) {
    if (UpperAscii(node.item.path) == wanted) return devDir + "/hidraw" + std::to_string(node.number);
  }
  return {};
}

// ---------------------------------------------------------------------------------------
// The facility

namespace {

bool ValidFd(OsHandle handle) { return handle >= 0 && handle <= 0x7FFFFFFF; }

// The descriptor of an opened node.
bool DescriptorOf(OsHandle handle, HidDescriptorInfo& info) {
  if (!ValidFd(handle)) return false;
  const int fd = static_cast<int>(handle);
  int size = 0;
  if (::ioctl(fd, HIDIOCGRDESCSIZE, &size) < 0 || size <= 0) return false;
  hidraw_report_descriptor descriptor{};
  descriptor.size = static_cast<__u32>(std::min<int>(size, HID_MAX_DESCRIPTOR_SIZE));
  if (::ioctl(fd, HIDIOCGRDESC, &descriptor) < 0) return false;
  info = ParseHidReportDescriptor(std::span<const std::uint8_t>(descriptor.value, descriptor.size));
  return info.complete;
}

// kGone for the errors of a hidraw node whose device has been unplugged, else kFailed.
HidIo Failure(int error) { return error == ENODEV ? HidIo::kGone : HidIo::kFailed; }

// Waits until `fd` is ready for `events` or the limit ends.
HidIo WaitReady(int fd, short events, std::uint32_t limitMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return HidIo::kFailed;
    if (n == 0) return HidIo::kTimedOut;
    // An error or hang-up means the device is gone, even when data are still flagged.
    if ((p.revents & (POLLERR | POLLHUP)) != 0) return HidIo::kGone;
    if ((p.revents & POLLNVAL) != 0) return HidIo::kFailed;
    return (p.revents & events) != 0 ? HidIo::kOk : HidIo::kFailed;
  }
}

class HidrawDevices final : public HidDevices {
 public:
  HidrawDevices(std::string sysfsClassDir, std::string devDir)
      : sysfs_(std::move(sysfsClassDir)), dev_(std::move(devDir)) {}

  std::vector<HidInterface> List() override {
    std::vector<HidInterface> list;
    for (ListedNode& node : ListHidrawNodes(sysfs_)) list.push_back(std::move(node.item));
    return list;
  }

  OsHandle Open(const std::string& path, HidOpenMode mode) override {
    const std::string node = HidrawNodeOfPath(path, sysfs_, dev_);
    if (node.empty()) return kInvalidOsHandle;
    int flags = O_RDWR | O_CLOEXEC;
    if (mode == HidOpenMode::kTimed) flags |= O_NONBLOCK;
    const int fd = ::open(node.c_str(), flags);
    if (fd < 0) devicelink::SetLastErrorFromErrno("open", node, errno);
    return fd < 0 ? kInvalidOsHandle : fd;
  }

  bool Capabilities(OsHandle handle, HidCaps& caps) override {
    HidDescriptorInfo info;
    if (!DescriptorOf(handle, info)) return false;
    caps = info.caps;
    return true;
  }

  HidIo WriteReport(OsHandle handle, std::span<const std::uint8_t> report,
                    std::uint32_t limitMs) override {
    if (!ValidFd(handle) || report.empty()) return HidIo::kFailed;
    const int fd = static_cast<int>(handle);
    const HidIo ready = WaitReady(fd, POLLOUT, limitMs);
    if (ready != HidIo::kOk) return ready;
    // hidraw takes the report ID in byte 0 and drops it for devices without numbered reports.
    // A hidraw node always polls writable: the write itself is synchronous, so a device that
    // does not take the report is bounded by the kernel's own transfer time-out, not `limitMs`.
    const ssize_t n = ::write(fd, report.data(), report.size());
    if (n < 0) return Failure(errno);
    return n == static_cast<ssize_t>(report.size()) ? HidIo::kOk : HidIo::kFailed;
  }

  HidIo ReadReport(OsHandle handle, std::span<std::uint8_t> report,
                   std::uint32_t limitMs) override {
    if (!ValidFd(handle) || report.empty()) return HidIo::kFailed;
    const int fd = static_cast<int>(handle);
    std::fill(report.begin(), report.end(), std::uint8_t{0});
    HidDescriptorInfo info;
    const bool numbered = DescriptorOf(handle, info) && info.numberedReports;
    const HidIo ready = WaitReady(fd, POLLIN, limitMs);
    if (ready != HidIo::kOk) return ready;
    const std::span<std::uint8_t> into = numbered ? report : report.subspan(1);
    const ssize_t n = ::read(fd, into.data(), into.size());
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return HidIo::kTimedOut;
    // hidraw's read answers EIO once its device is gone.
    if (n < 0) return errno == EIO ? HidIo::kGone : Failure(errno);
    return n == 0 ? HidIo::kFailed : HidIo::kOk;  // hidraw never delivers an empty report
  }

  HidIo SetFeature(OsHandle handle, std::span<const std::uint8_t> report) override {
    if (!ValidFd(handle) || report.empty()) return HidIo::kFailed;
    std::vector<std::uint8_t> copy(report.begin(), report.end());
    if (::ioctl(static_cast<int>(handle), HIDIOCSFEATURE(copy.size()), copy.data()) >= 0) {
      return HidIo::kOk;
    }
    return Failure(errno);
  }

  HidIo GetFeature(OsHandle handle, std::span<std::uint8_t> report) override {
    if (!ValidFd(handle) || report.empty()) return HidIo::kFailed;
    const std::uint8_t id = report[0];
    std::fill(report.begin(), report.end(), std::uint8_t{0});
    report[0] = id;
    // The report ID stays in byte 0 and the data follow, as the caller expects.
    if (::ioctl(static_cast<int>(handle), HIDIOCGFEATURE(report.size()), report.data()) >= 0) {
      return HidIo::kOk;
    }
    return Failure(errno);
  }

 private:
  std::string sysfs_;
  std::string dev_;
};

}  // namespace

HidDevices& RealHidDevices() {
  static HidrawDevices devices("/sys/class/hidraw", "/dev");
  return devices;
}

std::unique_ptr<HidDevices> MakeHidrawDevices(std::string sysfsClassDir, std::string devDir) {
  return std::make_unique<HidrawDevices>(std::move(sysfsClassDir), std::move(devDir));
}

}  // namespace platform
