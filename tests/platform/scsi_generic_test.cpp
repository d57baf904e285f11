// The SCSI generic facility over a fake sysfs tree laid out as the kernel's: instance
// identifiers, the way back from an interface path to the current /dev/sgN, the registry
// lists made of them, and the translation of a request block into an SG_IO request.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/sg_io.h"
#include "platform/registry.h"
#include "platform/scsi.h"

namespace {

namespace fs = std::filesystem;
using platform::StorageClass;

// One sg node that Plug lays out. The setters return *this so a test can chain them. The defaults
// are a disk (type 0) on host 6, LUN 0, with vendor, model and revision blank-padded to 8, 16 and
// 4 characters, as SCSI inquiry fields are.
struct Device {
  std::string node;     // "sg1"
  fs::path usbDevice;   // folder of the USB device under devices/, "" for a device not on USB
  std::string serial;   // written to the USB device's `serial` when not empty
  int host = 6;
  int lun = 0;
  int type = 0;
  std::string vendor = "VODUD   ";
  std::string model = "Flash Reader    ";
  std::string rev = "1.00";

  Device& Host(int h) { host = h; return *this; }
  Device& Lun(int l) { lun = l; return *this; }
  Device& Type(int t) { type = t; return *this; }
  Device& Vendor(std::string v) { vendor = std::move(v); return *this; }
  Device& Model(std::string m) { model = std::move(m); return *this; }
  Device& Rev(std::string r) { rev = std::move(r); return *this; }
};

// usbDevice is relative to devices/pci0000:00; an empty serial means no serial file is written.
Device Dev(std::string node, fs::path usbDevice, std::string serial = "") {
  Device d;
  d.node = std::move(node);
  d.usbDevice = std::move(usbDevice);
  d.serial = std::move(serial);
  return d;
}

class ScsiTree : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is named by process id and test name, so concurrent runs and tests never share a
    // tree. remove_all clears anything an earlier run left there.
    root = fs::temp_directory_path() /
           ("readerdemo_sg_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "class");
    fs::create_directories(root / "dev");
    // The device facility is built over the fake class/ and dev/ folders once they exist.
    devices = platform::MakeScsiGenericDevices((root / "class").string(), (root / "dev").string());
  }
  void TearDown() override { fs::remove_all(root); }

  // Lays out the device as sysfs does: the SCSI device folder below the USB interface,
  // its scsi_generic/sgN folder with a `device` link back, the class link, and a node file
  // in dev/ holding the node's name.
  void Plug(const Device& d) {
    fs::path parent = root / "devices" / "pci0000:00";
    // For USB, the SCSI host sits under the interface folder named after the device's last path
    // part plus ":1.0", so usb1/1-1/1-1.2 gives 1-1.2:1.0. A device not on USB goes under ata1
    // instead.
    if (!d.usbDevice.empty()) {
      const fs::path usb = parent / d.usbDevice;
      fs::create_directories(usb);
      std::ofstream(usb / "idVendor") << "163c\n";
      if (!d.serial.empty()) std::ofstream(usb / "serial") << d.serial << "\n";
      parent = usb / (d.usbDevice.filename().string() + ":1.0");
    } else {
      parent = parent / "ata1";
    }
    const std::string h = std::to_string(d.host);
    // For example, host 6 and LUN 1 give host6/target6:0:0/6:0:0:1.
    const fs::path scsi = parent / ("host" + h) / ("target" + h + ":0:0") / (h + ":0:0:" + std::to_string(d.lun));
    fs::create_directories(scsi / "scsi_generic" / d.node);
    std::ofstream(scsi / "type") << d.type << "\n";
    std::ofstream(scsi / "vendor") << d.vendor << "\n";
    std::ofstream(scsi / "model") << d.model << "\n";
    std::ofstream(scsi / "rev") << d.rev << "\n";
    fs::create_directory_symlink(scsi, scsi / "scsi_generic" / d.node / "device");
    fs::create_directory_symlink(scsi / "scsi_generic" / d.node, root / "class" / d.node);
    // The node file holds its own name, so Opened can tell which node an open reached.
    std::ofstream(root / "dev" / d.node) << d.node;
  }

  void Unplug(const std::string& node) {
    const fs::path sg = fs::read_symlink(root / "class" / node);
    fs::remove(root / "class" / node);
    // The class link points at H:0:0:L/scsi_generic/sgN. Three parent steps climb from sgN through
    // scsi_generic and the LUN folder up to the target.
    fs::remove_all(sg.parent_path().parent_path().parent_path());  // the target folder
    fs::remove(root / "dev" / node);
  }

  // The node an open of `path` reached ("" when it failed).
  std::string Opened(const std::string& path) {
    const platform::OsHandle fd = devices->Open(path);
    if (fd == platform::kInvalidOsHandle) return "";
    char text[16] = {};
    // Reads at most 15 bytes from offset 0, so the text stays terminated. An open that worked but
    // read nothing gives "?".
    const ssize_t n = ::pread(static_cast<int>(fd), text, sizeof text - 1, 0);
    ::close(static_cast<int>(fd));
    return n > 0 ? std::string(text, static_cast<std::size_t>(n)) : "?";
  }

  // Builds a device path from an instance: "\\?\", the instance's interface form, "#", then the
  // interface class string for disks or CD-ROMs.
  static std::string PathOf(const std::string& instance, StorageClass c) {
    return "\\\\?\\" + platform::InterfaceForm(instance) + "#" +
           std::string(c == StorageClass::kCdrom ? platform::kCdromInterfaceClass : platform::kDiskInterfaceClass);
  }

  fs::path root;
  std::unique_ptr<platform::ScsiDevices> devices;
};

TEST_F(ScsiTree, IdentifiersNameTheDeviceNotTheNode) {
  Plug(Dev("sg0", "").Host(0).Vendor("ATA     ").Model("Samsung SSD 860 ").Rev("1B6Q"));
  Plug(Dev("sg1", "usb1/1-1/1-1.2", "RD0042"));
  Plug(Dev("sg2", "usb1/1-1/1-1.2", "RD0042").Lun(1).Type(5).Model("CD Reader"));
  Plug(Dev("sg3", "usb2/2-3").Host(8).Type(1));  // a tape: not listed
  Plug(Dev("sg4", "usb1/1-1").Host(9).Vendor("DURED&Co").Rev(""));

  // USB devices get USBSTOR and others SCSI. Inquiry fields lose their padding, and blanks and "&"
  // become "_", so "DURED&Co" gives DURED_Co and an empty revision gives a bare REV_. The unique
  // part is the serial when there is one and otherwise the port (1-1), then "&LUN&". The tape
  // (type 1) appears in neither list.
  EXPECT_EQ(devices->Instances(StorageClass::kDisk),
            (std::vector<std::string>{"SCSI\\DISK&VEN_ATA&PROD_Samsung_SSD_860&REV_1B6Q\\0.0.0&0&",
                                      "USBSTOR\\DISK&VEN_VODUD&PROD_Flash_Reader&REV_1.00\\RD0042&0&",
                                      "USBSTOR\\DISK&VEN_DURED_Co&PROD_Flash_Reader&REV_\\1-1&0&"}));
  // The type-5 device is listed only as a CD-ROM, with its LUN 1 in "&1&".
  EXPECT_EQ(devices->Instances(StorageClass::kCdrom),
            (std::vector<std::string>{"USBSTOR\\CDROM&VEN_VODUD&PROD_CD_Reader&REV_1.00\\RD0042&1&"}));
  EXPECT_TRUE(devices->VendorInterfaces().empty());
}

TEST_F(ScsiTree, UniquePartsStayDistinctShortAndDelimited) {
  // One serial on two readers, a serial with a blank, a serial too long to fit, and ports
  // 1-1 and 1-1.2 of which neither may match the other.
  Plug(Dev("sg1", "usb1/1-1", "0000").Host(1));
  Plug(Dev("sg2", "usb1/1-1/1-1.2", "0000").Host(2));
  Plug(Dev("sg3", "usb1/1-4", "AB 12").Host(3));
  Plug(Dev("sg4", "usb3/3-1", std::string(40, '7')).Host(4).Vendor("VODUDXYZ").Model("0123456789ABCDEF"));
  Plug(Dev("sg5", "usb3/3-2", "12").Host(5));
  Plug(Dev("sg6", "usb3/3-3", "123").Host(6));

  const std::vector<std::string> list = devices->Instances(StorageClass::kDisk);
  const std::vector<std::string> tails = {"\\1-1&0&", "\\1-1.2&0&", "\\1-4&0&", "\\3-1&0&", "\\12&0&", "\\123&0&"};
  ASSERT_EQ(list.size(), tails.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_TRUE(list[i].ends_with(tails[i])) << list[i];
    EXPECT_LE(list[i].size(), 79u) << list[i];
    for (std::size_t j = 0; j < list.size(); ++j) {
      if (i != j) {
        // Checks that no instance's interface form turns up inside another's full path. The
        // closing "&0&" keeps "\12&0&" from matching within "\123&0&", and 1-1 from matching
        // within 1-1.2.
        EXPECT_EQ(PathOf(list[j], StorageClass::kDisk).find(platform::InterfaceForm(list[i])), std::string::npos)
            << list[i] << " within " << list[j];
      }
    }
  }
  // Vendor and model fill their full 8 and 16 characters, so nothing is trimmed and they fit
  // within the 79-character bound.
  EXPECT_EQ(list[3], "USBSTOR\\DISK&VEN_VODUDXYZ&PROD_0123456789ABCDEF&REV_1.00\\3-1&0&");
}

TEST_F(ScsiTree, PathReachesTheCurrentNodeAfterReplug) {
  Plug(Dev("sg1", "usb1/1-1", "RD0042").Host(6));
  const std::vector<std::string> before = devices->Instances(StorageClass::kDisk);
  ASSERT_EQ(before.size(), 1u);
  // The path comes from the instance, not the node, so it outlives the unplug.
  const std::string path = PathOf(before[0], StorageClass::kDisk);
  EXPECT_EQ(Opened(path), "sg1");

  Unplug("sg1");
  EXPECT_TRUE(devices->Instances(StorageClass::kDisk).empty());
  EXPECT_EQ(Opened(path), "");

  // The same USB device and serial on a new node and host give the same instance, and the old path
  // now opens sg4.
  Plug(Dev("sg4", "usb1/1-1", "RD0042").Host(7));
  EXPECT_EQ(devices->Instances(StorageClass::kDisk), before);
  EXPECT_EQ(Opened(path), "sg4");
  std::string lower = path;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The path is matched regardless of letter case.
  EXPECT_EQ(Opened(lower), "sg4");
  EXPECT_EQ(Opened(PathOf(before[0], StorageClass::kCdrom)), "") << "a disk is no CD-ROM drive";
  EXPECT_EQ(Opened("\\\\?\\" + platform::InterfaceForm(before[0])), "") << "no interface class";
  // A raw /dev path is not accepted, because only interface paths are resolved.
  EXPECT_EQ(Opened("/dev/sg4"), "");
}

TEST_F(ScsiTree, RegistryListsAreTheInstancesPresent) {
  Plug(Dev("sg1", "usb1/1-1", "A1").Host(1));
  Plug(Dev("sg2", "usb1/1-2", "B2").Host(2).Type(5));
  // The registry view is built over the same devices, so its values follow what is plugged.
  const auto registry = platform::MakeStorageRegistry(*devices);
  // Returns the bytes the query wrote, or the marker "(failed)" when the query fails.
  const auto read = [&](platform::RegistryKey key, const char* name, std::size_t capacity) {
    std::vector<std::uint8_t> buffer(capacity);
    std::size_t size = 0;
    if (!registry->QueryValue(key, name, buffer, &size)) return std::string("(failed)");
    return std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size));
  };

  // The key path is given in lower case and still opens.
  const platform::RegistryKey disk = registry->OpenKey("system\\currentcontrolset\\services\\disk\\enum");
  ASSERT_NE(disk, platform::kNoRegistryKey);
  // Count is a 4-byte little-endian number: one disk gives 01 00 00 00, because sg2 (type 5) is
  // counted under the CD-ROM key.
  EXPECT_EQ(read(disk, "Count", 4), std::string("\x01\0\0\0", 4));
  // Each value is named by its index and holds the instance followed by a terminating NUL.
  EXPECT_EQ(read(disk, "0", 100), devices->Instances(StorageClass::kDisk)[0] + '\0');
  EXPECT_EQ(read(disk, "0", 10), "(failed)") << "a value larger than the buffer";
  // An index past Count fails.
  EXPECT_EQ(read(disk, "1", 100), "(failed)");
  registry->CloseKey(disk);
  EXPECT_EQ(read(disk, "Count", 4), "(failed)") << "a closed key";

  const platform::RegistryKey cdrom = registry->OpenKey(platform::kCdromEnumKey);
  EXPECT_EQ(read(cdrom, "0", 100), devices->Instances(StorageClass::kCdrom)[0] + '\0');
  registry->CloseKey(cdrom);
  // A key outside the storage lists does not open.
  EXPECT_EQ(registry->OpenKey("Software\\RavadOdoz\\DeviceStart"), platform::kNoRegistryKey);
}

// ---- request translation ------------------------------------------------------------------

std::vector<std::uint8_t> Block(std::uint8_t dataIn, std::uint32_t length, std::uint32_t seconds,
                                std::uint8_t cdbLength = 12, std::uint8_t senseLength = 24,
                                std::size_t blockSize = 80 + 65536) {
  // The header sits at the front of the block, sense data at offset 48 and the data buffer at 80.
  // The default size leaves room for 65536 data bytes. The CDB bytes are markers to check after
  // copying.
  std::vector<std::uint8_t> block(blockSize);
  platform::PassThroughHeader h;
  h.targetId = 1;
  h.cdbLength = cdbLength;
  h.senseInfoLength = senseLength;
  h.senseInfoOffset = 48;
  h.dataBufferOffset = 80;
  h.dataIn = dataIn;
  h.dataTransferLength = length;
  h.timeOutValue = seconds;
  h.cdb[0] = 0xFE;
  h.cdb[1] = 0xF0;
  h.cdb[2] = 0x08;
  platform::EncodePassThroughHeader(h, block);
  return block;
}

// dataIn 0, 1 and 2 map to to-device, from-device and both, and a zero length maps to no transfer.
// The timeout goes from seconds to milliseconds, so 180 becomes 180000. The CDB is copied into the
// request, while sense points into the block at offset 48.
TEST(SgIoRequest, CarriesCdbDirectionDataSenseAndLimit) {
  std::vector<std::uint8_t> data(16);
  const struct {
    const char* name;
    std::uint8_t dataIn;
    std::uint32_t length;
    bool direct;
    int direction;
  } cases[] = {
      {"send", 0, 8, false, SG_DXFER_TO_DEV},
      {"receive", 1, 65536, false, SG_DXFER_FROM_DEV},
      {"both ways", 2, 100, false, SG_DXFER_TO_FROM_DEV},
      {"no data", 1, 0, false, SG_DXFER_NONE},
      {"direct receive", 1, 16, true, SG_DXFER_FROM_DEV},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A direct request keeps its data in the separate buffer, so its block holds only the 80 bytes
    // before the data offset.
    std::vector<std::uint8_t> block = Block(c.dataIn, c.length, 180, 12, 24, c.direct ? 80 : 80 + 65536);
    platform::sg::SgRequest request;
    ASSERT_TRUE(platform::sg::PrepareSgIo(block, c.direct, data, request));
    const sg_io_hdr_t& io = request.io;
    EXPECT_EQ(io.interface_id, 'S');
    EXPECT_EQ(io.dxfer_direction, c.direction);
    EXPECT_EQ(io.cmd_len, 12);
    EXPECT_EQ(io.cmdp, request.cdb);
    EXPECT_EQ(std::vector<std::uint8_t>(io.cmdp, io.cmdp + 3), (std::vector<std::uint8_t>{0xFE, 0xF0, 0x08}));
    EXPECT_EQ(io.mx_sb_len, 24);
    EXPECT_EQ(io.sbp, block.data() + 48);
    EXPECT_EQ(io.dxfer_len, c.length);
    // With no data, the data pointer is left unchecked.
    if (c.length != 0) {
      EXPECT_EQ(io.dxferp, c.direct ? data.data() : block.data() + 80);
    }
    EXPECT_EQ(io.timeout, 180000u);
  }

  // Layouts that cannot be carried out.
  std::vector<std::uint8_t> noCdb = Block(0, 8, 10, 0);
  std::vector<std::uint8_t> longCdb = Block(0, 8, 10, 17);
  std::vector<std::uint8_t> dataOutside = Block(1, 65537, 10);
  std::vector<std::uint8_t> senseOutside = Block(1, 8, 10, 12, 24, 60);
  std::vector<std::uint8_t> directTooShort = Block(1, 17, 10, 12, 24, 80);
  std::vector<std::uint8_t> noHeader(40);
  platform::sg::SgRequest request;
  EXPECT_FALSE(platform::sg::PrepareSgIo(noCdb, false, {}, request));
  EXPECT_FALSE(platform::sg::PrepareSgIo(longCdb, false, {}, request));
  EXPECT_FALSE(platform::sg::PrepareSgIo(dataOutside, false, {}, request));
  EXPECT_FALSE(platform::sg::PrepareSgIo(senseOutside, false, {}, request));
  EXPECT_FALSE(platform::sg::PrepareSgIo(directTooShort, true, data, request));
  EXPECT_FALSE(platform::sg::PrepareSgIo(noHeader, false, {}, request));
}

// The bytes moved are the length minus resid, so 65536-(65536-260) gives 260. The sense case moves
// nothing but returns status 2 with 18 sense bytes and still succeeds. The cases with a host
// status, or with the driver status named "timed out", make completion fail.
TEST(SgIoRequest, OutcomeGoesBackIntoTheBlock) {
  const struct {
    const char* name;
    unsigned char status, senseWritten;
    unsigned short host, driver;
    int resid;
    bool ok;
    std::uint32_t transferred;
  } cases[] = {
      {"all data", 0, 0, 0, 0, 0, true, 65536},
      {"short answer", 0, 0, 0, 0, 65536 - 260, true, 260},
      {"sense data", 2, 18, 0, 0x08, 65536, true, 0},
      {"device gone", 0, 0, 0x01, 0, 0, false, 0},
      {"timed out", 0, 0, 0, 0x06, 0, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> block = Block(1, 65536, 60);
    platform::sg::SgRequest request;
    ASSERT_TRUE(platform::sg::PrepareSgIo(block, false, {}, request));
    request.io.status = c.status;
    request.io.sb_len_wr = c.senseWritten;
    request.io.host_status = c.host;
    request.io.driver_status = c.driver;
    request.io.resid = c.resid;
    ASSERT_EQ(platform::sg::CompleteSgIo(request, block), c.ok);
    // The block is not checked after a failed completion.
    if (!c.ok) continue;
    platform::PassThroughHeader h;
    ASSERT_TRUE(platform::DecodePassThroughHeader(block, h));
    EXPECT_EQ(h.scsiStatus, c.status);
    EXPECT_EQ(h.senseInfoLength, c.senseWritten);
    EXPECT_EQ(h.dataTransferLength, c.transferred);
    // Completion rewrites only the outcome fields, leaving the offsets and CDB as they were.
    EXPECT_EQ(h.senseInfoOffset, 48u);
    EXPECT_EQ(h.cdb[1], 0xF0);
  }
}

// The header is 44 bytes and little-endian. A 16-bit length (0x2C) comes first, then seven single
// bytes and three zero bytes that pad the next four 32-bit fields to alignment. The 16-byte CDB
// follows. The 0xEE fill shows that every byte is written, padding included, and 0x00010000 lies
// as 00 00 01 00.
TEST(PassThroughHeader, FieldsLieWhereTheBlockLayoutPutsThem) {
  platform::PassThroughHeader h;
  h.scsiStatus = 2;
  h.pathId = 3;
  h.targetId = 1;
  h.lun = 5;
  h.cdbLength = 12;
  h.senseInfoLength = 24;
  h.dataIn = 1;
  h.dataTransferLength = 0x00010000;
  h.timeOutValue = 0x3C;
  h.dataBufferOffset = 80;
  h.senseInfoOffset = 48;
  h.cdb[0] = 0xFE;
  h.cdb[15] = 0x77;
  std::vector<std::uint8_t> block(44, 0xEE);
  platform::EncodePassThroughHeader(h, block);
  const std::vector<std::uint8_t> expected = {
      0x2C, 0x00, 2, 3, 1, 5, 12, 24, 1, 0, 0, 0,  // Length … DataIn, padding
      0x00, 0x00, 0x01, 0x00,                      // DataTransferLength
      0x3C, 0x00, 0x00, 0x00,                      // TimeOutValue
      0x50, 0x00, 0x00, 0x00,                      // DataBufferOffset
      0x30, 0x00, 0x00, 0x00,                      // SenseInfoOffset
      0xFE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x77};
  EXPECT_EQ(block, expected);
  platform::PassThroughHeader back;
  ASSERT_TRUE(platform::DecodePassThroughHeader(block, back));
  EXPECT_EQ(back.dataTransferLength, h.dataTransferLength);
  EXPECT_EQ(back.cdb[15], 0x77);
}

}  // namespace
