/*
 * Devices sit in a vector at the number Add returns, and `opened` maps each handle from Open to a
 * device number. Both pass-through calls go through Carry. Carry decodes the block, records the
 * request, and then applies the next scripted outcome or, without one, plays a reader. In that
 * reader role, a send stores the command and prepares its answer frame in `pending`, which the
 * next receive delivers. Carry then writes the status, the sense length and the delivered length
 * back into the caller's block.
 */
#include "platform/sim/scsi.h"

#include <algorithm>
#include <cstring>

namespace platform::sim {

int SimScsiDevices::Add(SimScsiDevice device) {
  devices_.push_back(std::move(device));
  return static_cast<int>(devices_.size() - 1);
}

std::string SimScsiDevices::PathOf(int id) {
  const SimScsiDevice& d = At(id);
  if (d.vendorInterface) {
    // A vendor-interface device's path is built from its number, not from its instance identifier.
    return "\\\\?\\root#vendor_reader#" + std::to_string(id) + "#" + std::string(kVendorInterfaceClass);
  }
  const std::string_view suffix =
      d.storageClass == StorageClass::kCdrom ? kCdromInterfaceClass : kDiskInterfaceClass;
  return "\\\\?\\" + InterfaceForm(d.instance) + "#" + std::string(suffix);
}

ScsiBytes SimScsiDevices::AnswerFrame(const ScsiBytes& answer) {
  const std::size_t total = answer.size();
  ScsiBytes frame = {0x00};
  // In the short form, 5 bytes give 00 00 05. In the long form, the high bit and the upper seven
  // bits of T go in the first length byte, so 0x123 bytes give 00 81 23.
  if (total < 0x80) {
    frame.push_back(0x00);
    frame.push_back(static_cast<std::uint8_t>(total));
  } else {
    frame.push_back(static_cast<std::uint8_t>(0x80 | ((total >> 8) & 0x7F)));
    frame.push_back(static_cast<std::uint8_t>(total));
  }
  frame.insert(frame.end(), answer.begin(), answer.end());
  return frame;
}

std::vector<std::string> SimScsiDevices::Instances(StorageClass storageClass) {
  std::vector<std::string> list;
  for (const SimScsiDevice& d : devices_) {
    if (d.plugged && !d.vendorInterface && d.storageClass == storageClass) list.push_back(d.instance);
  }
  return list;
}

std::vector<std::string> SimScsiDevices::VendorInterfaces() {
  std::vector<std::string> list;
  for (std::size_t i = 0; i < devices_.size(); ++i) {
    if (devices_[i].plugged && devices_[i].vendorInterface) list.push_back(PathOf(static_cast<int>(i)));
  }
  return list;
}

OsHandle SimScsiDevices::Open(const std::string& interfacePath) {
  std::string instance, interfaceClass, ownInstance, ownClass;
  if (!SplitInterfacePath(interfacePath, instance, interfaceClass)) return kInvalidOsHandle;
  for (std::size_t i = 0; i < devices_.size(); ++i) {
    const int id = static_cast<int>(i);
    // Each plugged device's own path is split the same way, so instance and class are compared
    // part by part.
    if (!devices_[i].plugged || !SplitInterfacePath(PathOf(id), ownInstance, ownClass)) continue;
    if (ownInstance != instance || ownClass != interfaceClass) continue;
    // The first matching device decides; a refused open does not try the others.
    if (devices_[i].openRefused) return kInvalidOsHandle;
    // Handles only count up, and each open of the same device gets its own handle.
    opened[next_] = id;
    return next_++;
  }
  return kInvalidOsHandle;
}

bool SimScsiDevices::PassThrough(OsHandle handle, std::span<std::uint8_t> block) {
  return Carry(handle, block, false, {});
}

bool SimScsiDevices::PassThroughDirect(OsHandle handle, std::span<std::uint8_t> block,
                                       std::span<std::uint8_t> data) {
  return Carry(handle, block, true, data);
}

bool SimScsiDevices::Carry(OsHandle handle, std::span<std::uint8_t> block, bool direct,
                           std::span<std::uint8_t> data) {
  const auto it = opened.find(handle);
  if (it == opened.end()) return false;
  SimScsiDevice& d = At(it->second);
  PassThroughLayout layout;
  // Handles opened before an unplug fail until the device is plugged back in.
  if (!d.plugged || !LayOutPassThrough(block, direct, layout)) return false;
  PassThroughHeader& h = layout.header;
  std::span<std::uint8_t> transfer = layout.data;
  if (direct) {
    // A direct request may not claim more than its buffer holds. Its transfer is the front of that
    // buffer rather than the block's own data area.
    if (h.dataTransferLength > data.size()) return false;
    transfer = data.first(h.dataTransferLength);
  }

  SimScsiRequest request;
  request.direct = direct;
  request.header = h;
  request.cdb.assign(h.cdb, h.cdb + h.cdbLength);
  if (h.dataIn == kScsiDataOut) request.dataOut.assign(transfer.begin(), transfer.end());
  request.dataSize = data.size();
  // The request is recorded before the script is consulted, so failed requests also appear in
  // `requests`.
  d.requests.push_back(request);

  SimScsiOutcome outcome;
  if (!d.script.empty()) {
    outcome = std::move(d.script.front());
    d.script.pop_front();
  }
  // Without a script entry the outcome is the default: no failure, no sense, no data, status GOOD.
  if (outcome.fail) return false;

  std::uint32_t delivered = h.dataTransferLength;
  const bool send = h.cdb[0] == 0xFE && h.cdb[1] == 0xF0;
  const bool receive = h.cdb[0] == 0xFE && h.cdb[1] == 0xF1;
  // If the request was not carried out, sense is cut to the block's sense area and the status
  // defaults to 0x02 when only sense is given. A data-in request then reports nothing delivered,
  // and `pending` is left as it was.
  if (!outcome.sense.empty() || outcome.status.value_or(0x00) != 0x00) {
    const std::size_t n = std::min(outcome.sense.size(), layout.sense.size());
    std::copy_n(outcome.sense.begin(), n, layout.sense.begin());
    h.senseInfoLength = static_cast<std::uint8_t>(n);
    h.scsiStatus = outcome.status.value_or(0x02);  // check condition
    if (h.dataIn == kScsiDataIn) delivered = 0;
  } else {
    h.scsiStatus = 0x00;
    h.senseInfoLength = 0;
    if (h.dataIn == kScsiDataIn) {
      std::optional<ScsiBytes> answer = std::move(outcome.data);
      // Scripted data win over the pending frame. Every receive drops the pending frame, even one
      // answered by script.
      if (!answer && receive && d.pending) answer = std::move(d.pending);
      if (receive) d.pending.reset();
      const ScsiBytes bytes = answer.value_or(ScsiBytes{});
      // Delivery is cut to the transfer area, so a 10-byte frame into an 8-byte transfer delivers
      // 8.
      delivered = static_cast<std::uint32_t>(std::min(bytes.size(), transfer.size()));
      std::copy_n(bytes.begin(), delivered, transfer.begin());
    } else if (send && transfer.size() >= 3) {
      // The length is the sum of the two addends, capped by what follows the 3-byte header. For
      // example, 00 01 04 followed by 10 bytes takes 5.
      const std::size_t length = std::min<std::size_t>(transfer[1] + transfer[2], transfer.size() - 3);
      const ScsiBytes command(transfer.begin() + 3, transfer.begin() + 3 + static_cast<std::ptrdiff_t>(length));
      d.commands.push_back(command);
      // Each send replaces any frame not yet received.
      d.pending = AnswerFrame(d.reader ? d.reader(command) : ScsiBytes{0x90, 0x00});
    }
  }
  // Except for a data-in request that delivered less, the reported length stays the one requested.
  h.dataTransferLength = delivered;
  EncodePassThroughHeader(h, block);
  return true;
}

}  // namespace platform::sim
