#include "maintenance/dialog_4442.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/reader_demo_app.h"
#include "app/text_format.h"
#include "app/field_text.h"
#include "platform/gbk.h"
#include "resources/templates.h"

namespace readerdemo {
namespace {

namespace mid = memory_card_id;

constexpr std::size_t kTextBufferSize = 1024;
// Each password edit takes two hex digits; three edits give the card's three bytes.
constexpr int kPasswordEditChars = 2;
constexpr int kPasswordTextSize = 6;

const MemoryCardModel kModel4442{
    &resources::Dialog4442Template,
    &ReaderApi::rdx_checkpasswordopencard4442_local,
    &ReaderApi::rdx_changepasswordopencard4442_local,
    &ReaderApi::rdx_errorcountopencard4442_local,
    &ReaderApi::rdx_readopencard4442_local,
    &ReaderApi::rdx_writeopencard4442_local,
    256,
    256,
    1025,
};

const MemoryCardModel kModel4428{
    &resources::Dialog4428Template,
    &ReaderApi::rdx_checkpasswordopencard4428_local,
    &ReaderApi::rdx_changepasswordopencard4428_local,
    &ReaderApi::rdx_errorcountopencard4428_local,
    &ReaderApi::rdx_readopencard4428_local,
    &ReaderApi::rdx_writeopencard4428_local,
    1025,
    1024,
    2050,
};

ReaderDemoDlg& Maintenance() { return TheApp().MaintenanceApi(); }

// The entry of the maintenance table, or null after telling the operator it is missing.
template <typename F>
F* BoundEntry(F* ReaderApi::*member) {
  F* entry = Maintenance().api.*member;
  return Maintenance().EntryBound(entry) ? entry : nullptr;
}

using PasswordBytes = std::unique_ptr<unsigned char[]>;

}  // namespace

Dialog_4442::Dialog_4442() : MemoryCardDialog(kModel4442) {}
Dialog_4428::Dialog_4428() : MemoryCardDialog(kModel4428) {}

MemoryCardDialog::MemoryCardDialog(const MemoryCardModel& model)
    : ui::Dialog(model.dialogTemplate()), model_(model) {
  Maintenance().BindReaderApi();
}

int MemoryCardDialog::MaxReadLength() const {
  return static_cast<int>(std::min<std::size_t>(model_.readBufferSize, static_cast<std::size_t>(model_.readHexBytes)));
}

void MemoryCardDialog::DoDataExchange() {
  host().Enable(mid::kChangePassword, false);
  host().Enable(mid::kWriteData, false);
  for (int edit : {mid::kOldPassword1, mid::kOldPassword2, mid::kOldPassword3, mid::kNewPassword1,
                   mid::kNewPassword2, mid::kNewPassword3})
    host().LimitText(edit, kPasswordEditChars);
}

void MemoryCardDialog::OnCommand(int id) {
  switch (id) {
    case mid::kVerify: OnVerify(); return;
    case mid::kChangePassword: OnChangePassword(); return;
    case mid::kErrorCount: OnErrorCount(); return;
    case mid::kReadData: OnReadData(); return;
    case mid::kWriteData: OnWriteData(); return;
    default: ui::Dialog::OnCommand(id);
  }
}

namespace {

// The three edits of one password joined ("%s%s%s") and decoded into the 7-byte buffer.
PasswordBytes DecodePassword(const ui::Host& host, int first, int second, int third) {
  const std::string joined = host.GetText(first) + host.GetText(second) + host.GetText(third);
  return PasswordBytes(ReaderDemoDlg::HexToBytes(joined.c_str(), kPasswordTextSize));
}

}  // namespace

void MemoryCardDialog::OnVerify() {
  auto* entry = BoundEntry(model_.verify);
  if (entry == nullptr) return;
  char message[kTextBufferSize]{};
  char text[kTextBufferSize]{};
  const PasswordBytes password = DecodePassword(host(), mid::kOldPassword1, mid::kOldPassword2, mid::kOldPassword3);
  if (entry(password.get(), text, message) == 0) {
    Message(G("校验成功！"));
    host().Enable(mid::kWriteData, true);
    host().Enable(mid::kChangePassword, true);
  } else {
    Message(BufferText(message));
  }
}

void MemoryCardDialog::OnChangePassword() {
  auto* entry = BoundEntry(model_.changePassword);
  if (entry == nullptr) return;
  char message[kTextBufferSize]{};
  char text[kTextBufferSize]{};
  const PasswordBytes oldPassword = DecodePassword(host(), mid::kOldPassword1, mid::kOldPassword2, mid::kOldPassword3);
  const PasswordBytes newPassword = DecodePassword(host(), mid::kNewPassword1, mid::kNewPassword2, mid::kNewPassword3);
  if (entry(oldPassword.get(), newPassword.get(), text, message) == 0)
    Message(G("修改成功！"));
  else
    Message(BufferText(message));
  host().Enable(mid::kChangePassword, false);
}

void MemoryCardDialog::OnErrorCount() {
  auto* entry = BoundEntry(model_.errorCount);
  if (entry == nullptr) return;
  int count = 0;
  char message[kTextBufferSize]{};
  char text[kTextBufferSize]{};
  // The count is shown in full, however many digits it needs.
  if (entry(&count, text, message) == 0)
    Message(FormatGbk("%d", count));
  else
    Message(BufferText(message));
}

void MemoryCardDialog::OnReadData() {
  auto* entry = BoundEntry(model_.read);
  if (entry == nullptr) return;
  char message[kTextBufferSize]{};
  char text[kTextBufferSize]{};
  std::vector<unsigned char> data(model_.readBufferSize, 0);
  std::vector<char> hex(static_cast<std::size_t>(model_.readHexBytes) * 2 + 2, '\0');
  const int address = DecimalFieldValue(host().GetText(mid::kAddress));
  const int length = DecimalFieldValue(host().GetText(mid::kLength));
  // The library fills as many bytes as asked for: a length beyond the buffer is refused
  // before the call rather than let it write past the buffer.
  if (length < 0 || length > MaxReadLength()) {
    Message(FormatGbk("读取长度无效：应在0到%d字节之间，未读卡。", MaxReadLength()));
    return;
  }
  if (entry(address, length, data.data(), text, message) != 0) {
    Message(BufferText(message));
    return;
  }
  // The whole buffer is shown, whatever length was asked for.
  ReaderDemoDlg::BytesToHex(data.data(), hex.data(), model_.readHexBytes);
  Message(std::string(hex.data(), strnlen(hex.data(), hex.size())));
}

void MemoryCardDialog::OnWriteData() {
  auto* entry = BoundEntry(model_.write);
  if (entry == nullptr) return;
  char message[kTextBufferSize]{};
  char text[kTextBufferSize]{};
  const int address = DecimalFieldValue(host().GetText(mid::kAddress));
  const int length = DecimalFieldValue(host().GetText(mid::kLength));
  const std::string data = host().GetText(mid::kData);  // GBK bytes, as the card receives them
  // A text whose hex would not fit the buffer is refused whole, never cut.
  if (data.size() > MaxWriteBytes()) {
    Message(FormatGbk("写入数据过长：最多%d字节，输入了%d字节，未写卡。", static_cast<int>(MaxWriteBytes()),
                      static_cast<int>(data.size())));
    return;
  }
  std::vector<char> hex(model_.writeHexSize, '\0');
  ReaderDemoDlg::BytesToHex(reinterpret_cast<const unsigned char*>(data.data()), hex.data(),
                            static_cast<int>(data.size()));
  // The length goes out as typed, whatever the length of the text.
  if (entry(address, length, hex.data(), text, message) == 0)
    Message(G("写卡成功！"));
  else
    Message(BufferText(message));
  host().Enable(mid::kWriteData, false);
}

}  // namespace readerdemo
