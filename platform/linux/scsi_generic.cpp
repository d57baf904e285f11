// SCSI devices on Linux through the SCSI generic driver (/dev/sgN).
//
// Listing reads sysfs: every <class folder>/sgN has a `device` link to its SCSI device
// folder (named host:channel:target:lun) holding `type` (0 disk, 5 CD-ROM), `vendor`,
// `model` and `rev`; a device on USB has its port path and serial number further up
// (platform/usb_identity.h).
//
// Each device is presented as an instance identifier that names the device itself, never
// the kernel's sgN number, so a device that comes back under another sgN keeps its name:
//   USBSTOR\<DISK|CDROM>&VEN_<vendor>&PROD_<model>&REV_<rev>\<serial or port path>&<lun>&
//   SCSI\<DISK|CDROM>&VEN_<vendor>&PROD_<model>&REV_<rev>\<host>.<channel>.<target>&<lun>&
// The serial number is used when it is plain (letters, digits, '.', '-', '_') and fits,
// else the port path; two devices that report one serial number are told apart by their
// port paths instead. Vendor, model and revision keep only those characters too (anything
// else becomes '_'), so the delimiters '\', '&' and '#' appear only where the layout puts
// them, and the final '&' ends the unique part: no identifier is contained in the interface
// path of another (serial 12 never matches 123, port 1-1 never matches 1-1.2). An
// identifier is at most 79 characters: vendor, model and revision keep their inquiry widths
// (8, 16, 4), and a unique part that would still not fit is cut and completed by a hash of
// the whole.
//
// Open finds the device whose identifier the path names by listing afresh, so the path
// always reaches the device's current node. Devices are opened without O_EXCL, so other
// openers share them, and with O_NONBLOCK, so an open never waits for an exclusive opener
// (SG_IO itself always waits for its request).

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/linux/sg_io.h"
#include "platform/scsi.h"
#include "platform/usb_identity.h"

namespace platform {

// ---------------------------------------------------------------------------------------
// Request translation

namespace sg {

bool PrepareSgIo(std::span<std::uint8_t> block, bool direct, std::span<std::uint8_t> data,
                 SgRequest& request) {
  PassThroughLayout layout;
  if (!LayOutPassThrough(block, direct, layout)) return false;
  const PassThroughHeader& h = layout.header;
  std::span<std::uint8_t> transfer = layout.data;
  if (direct) {
    if (h.dataTransferLength > data.size()) return false;
    transfer = data.first(h.dataTransferLength);
  }
  request = SgRequest{};
  std::memcpy(request.cdb, h.cdb, sizeof request.cdb);
  sg_io_hdr_t& io = request.io;
  io.interface_id = 'S';
  if (transfer.empty()) {
    io.dxfer_direction = SG_DXFER_NONE;
  } else if (h.dataIn == kScsiDataIn) {
    io.dxfer_direction = SG_DXFER_FROM_DEV;
  } else if (h.dataIn == kScsiDataOut) {
    io.dxfer_direction = SG_DXFER_TO_DEV;
  } else {
    io.dxfer_direction = SG_DXFER_TO_FROM_DEV;
  }
  io.cmd_len = h.cdbLength;
  io.cmdp = request.cdb;
  io.mx_sb_len = static_cast<unsigned char>(layout.sense.size());
  io.sbp = layout.sense.empty() ? nullptr : layout.sense.data();
  io.dxfer_len = static_cast<unsigned int>(transfer.size());
  io.dxferp = transfer.empty() ? nullptr : transfer.data();
  const std::uint64_t ms = static_cast<std::uint64_t>(h.timeOutValue) * 1000u;
  io.timeout = static_cast<unsigned int>(std::min<std::uint64_t>(ms, UINT_MAX - 1));
  return true;
}

bool CompleteSgIo(const SgRequest& request, std::span<std::uint8_t> block) {
  const sg_io_hdr_t& io = request.io;
  constexpr unsigned kDriverErrorMask = 0x07;  // driver byte codes; 0x08 only flags sense data
  if (io.host_status != 0 || (io.driver_status & kDriverErrorMask) != 0) return false;
  PassThroughHeader h;
  if (!DecodePassThroughHeader(block, h)) return false;
  h.scsiStatus = io.status;
  h.senseInfoLength = std::min(io.sb_len_wr, io.mx_sb_len);
  const unsigned resid = io.resid > 0 ? static_cast<unsigned>(io.resid) : 0u;
  h.dataTransferLength = io.dxfer_len - std::min(resid, io.dxfer_len);
  EncodePassThroughHeader(h, block);
  return true;
}

}  // namespace sg

// ---------------------------------------------------------------------------------------
// Listing

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxIdentifier = 79;
constexpr int kTypeDisk = 0;
constexpr int kTypeCdrom = 5;

std::string ReadLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  return line;
}

// Trimmed, with every character outside letters, digits, '.', '-' and '_' made '_', and at
// most `width` characters.
std::string Field(const std::string& raw, std::size_t width) {
  const std::size_t first = raw.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const std::size_t last = raw.find_last_not_of(" \t\r\n");
  std::string out;
  for (char c : raw.substr(first, last - first + 1)) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '-' || c == '_';
    out += keep ? c : '_';
  }
  if (out.size() > width) out.resize(width);
  return out;
}

std::uint32_t Fnv1a(const std::string& text) {
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : text) hash = (hash ^ c) * 16777619u;
  return hash;
}

struct SgDevice {
  std::string node;  // "sg3"
  int type = -1;
  std::string head;  // identifier up to and including the backslash before the unique part
  std::string serial;
  std::string port;     // USB port path, "" for a device not on USB
  std::string address;  // host.channel.target
  std::string lun;
  std::string identifier;
};

// The unique part from `id`, cut to `room` characters with the hash of the whole.
std::string UniquePart(const std::string& id, const std::string& lun, std::size_t room) {
  const std::string tail = "&" + lun + "&";
  if (id.size() + tail.size() <= room) return id + tail;
  char hash[10];
  std::snprintf(hash, sizeof hash, "~%08X", Fnv1a(id));
  const std::size_t keep = room > tail.size() + 9 ? room - tail.size() - 9 : 0;
  return id.substr(0, keep) + hash + tail;
}

void Name(SgDevice& d, bool byPort) {
  const std::size_t room = kMaxIdentifier > d.head.size() ? kMaxIdentifier - d.head.size() : 0;
  const std::size_t serialRoom = room > d.lun.size() + 2 ? room - d.lun.size() - 2 : 0;
  const bool bySerial = !byPort && IsPlainSerial(d.serial, serialRoom);
  const std::string& id = d.port.empty() ? d.address : (bySerial ? d.serial : d.port);
  d.identifier = d.head + UniquePart(id, d.lun, room);
}

bool Describe(const fs::path& entry, SgDevice& d) {
  std::error_code ec;
  const fs::path scsi = fs::canonical(entry / "device", ec);
  if (ec) return false;
  const std::string type = ReadLine(scsi / "type");
  if (type.empty()) return false;
  d.type = std::atoi(type.c_str());
  if (d.type != kTypeDisk && d.type != kTypeCdrom) return false;

  // host:channel:target:lun
  unsigned host = 0, channel = 0, target = 0, lun = 0;
  if (std::sscanf(scsi.filename().c_str(), "%u:%u:%u:%u", &host, &channel, &target, &lun) != 4) {
    return false;
  }
  d.address = std::to_string(host) + "." + std::to_string(channel) + "." + std::to_string(target);
  d.lun = std::to_string(lun);
  UsbIdentity usb;
  if (UsbIdentityOf((entry / "device").string(), usb)) {
    d.port = usb.portPath;
    d.serial = usb.serial;
  }
  d.head = std::string(d.port.empty() ? "SCSI" : "USBSTOR") + "\\" +
           (d.type == kTypeCdrom ? "CDROM" : "DISK") + "&VEN_" + Field(ReadLine(scsi / "vendor"), 8) +
           "&PROD_" + Field(ReadLine(scsi / "model"), 16) + "&REV_" + Field(ReadLine(scsi / "rev"), 4) +
           "\\";
  return true;
}

class ScsiGenericDevices final : public ScsiDevices {
 public:
  ScsiGenericDevices(std::string sysfsClassDir, std::string devDir)
      : sysfs_(std::move(sysfsClassDir)), dev_(std::move(devDir)) {}

  std::vector<std::string> Instances(StorageClass storageClass) override {
    const int wanted = storageClass == StorageClass::kCdrom ? kTypeCdrom : kTypeDisk;
    std::vector<std::string> list;
    for (const SgDevice& d : List()) {
      if (d.type == wanted) list.push_back(d.identifier);
    }
    return list;
  }

  std::vector<std::string> VendorInterfaces() override { return {}; }  // no such class here

  OsHandle Open(const std::string& interfacePath) override {
    std::string instance, interfaceClass;
    if (!SplitInterfacePath(interfacePath, instance, interfaceClass)) return kInvalidOsHandle;
    for (const SgDevice& d : List()) {
      const std::string_view suffix = d.type == kTypeCdrom ? kCdromInterfaceClass : kDiskInterfaceClass;
      if (interfaceClass != suffix || InterfaceForm(d.identifier) != instance) continue;
      const std::string node = dev_ + "/" + d.node;
      const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      return fd < 0 ? kInvalidOsHandle : fd;
    }
    return kInvalidOsHandle;
  }

  bool PassThrough(OsHandle handle, std::span<std::uint8_t> block) override {
    return Issue(handle, block, false, {});
  }

  bool PassThroughDirect(OsHandle handle, std::span<std::uint8_t> block,
                         std::span<std::uint8_t> data) override {
    return Issue(handle, block, true, data);
  }

 private:
  static bool Issue(OsHandle handle, std::span<std::uint8_t> block, bool direct,
                    std::span<std::uint8_t> data) {
    if (handle < 0 || handle > 0x7FFFFFFF) return false;
    const int fd = static_cast<int>(handle);
    // Only a character device takes SG_IO; any other descriptor (a relaying pipe) fails
    // here without a stray request.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    sg::SgRequest request;
    if (!sg::PrepareSgIo(block, direct, data, request)) return false;
    if (::ioctl(fd, SG_IO, &request.io) < 0) return false;
    return sg::CompleteSgIo(request, block);
  }

  // The disk and CD-ROM devices present, ordered by node number, each with its identifier.
  std::vector<SgDevice> List() {
    std::vector<std::pair<unsigned, SgDevice>> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(sysfs_, ec)) {
      const std::string name = entry.path().filename().string();
      unsigned number = 0;
      char tail = 0;
      if (std::sscanf(name.c_str(), "sg%u%c", &number, &tail) != 1) continue;
      SgDevice d;
      d.node = name;
      if (Describe(entry.path(), d)) found.emplace_back(number, std::move(d));
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<SgDevice> list;
    for (auto& item : found) {
      Name(item.second, false);
      list.push_back(std::move(item.second));
    }
    // Devices that report one serial number (after upper-casing, as the transport compares)
    // are named by their port paths instead.
    std::map<std::string, int> uses;
    for (const SgDevice& d : list) ++uses[InterfaceForm(d.identifier)];
    for (SgDevice& d : list) {
      if (uses[InterfaceForm(d.identifier)] > 1) Name(d, true);
    }
    return list;
  }

  std::string sysfs_;
  std::string dev_;
};

}  // namespace

ScsiDevices& RealScsiDevices() {
  static ScsiGenericDevices devices("/sys/class/scsi_generic", "/dev");
  return devices;
}

std::unique_ptr<ScsiDevices> MakeScsiGenericDevices(std::string sysfsClassDir, std::string devDir) {
  return std::make_unique<ScsiGenericDevices>(std::move(sysfsClassDir), std::move(devDir));
}

}  // namespace platform
