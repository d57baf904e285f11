#pragma once
// The memory-card dialogs: verify and change a 4442 or 4428 card's password, read its
// error counter, read card memory as hex text and write typed text into card memory.
// One design; the two cards differ in their entries, buffer sizes and layout.
#include <cstddef>

#include "readerapi/reader_api.h"
#include "ui/dialog.h"

namespace readerdemo {

namespace memory_card_id {
constexpr int kErrorCount = 1009;
constexpr int kVerify = 1024;
constexpr int kChangePassword = 1025;
constexpr int kReadData = 1026;
constexpr int kWriteData = 1027;
// Old password, two hex digits per edit.
constexpr int kOldPassword1 = 1007;
constexpr int kOldPassword2 = 1011;
constexpr int kOldPassword3 = 1012;
// New password.
constexpr int kNewPassword1 = 1008;
constexpr int kNewPassword2 = 1013;
constexpr int kNewPassword3 = 1014;
constexpr int kAddress = 1028;  // start address, decimal
constexpr int kLength = 1029;   // length, decimal; for read and write
constexpr int kData = 1030;     // text to write
}  // namespace memory_card_id

// What sets one card's dialog apart from the other's.
struct MemoryCardModel {
  const ui::DialogTemplate& (*dialogTemplate)();
  rdx_checkpasswordopencard_local_t* ReaderApi::*verify;
  rdx_changepasswordopencard_local_t* ReaderApi::*changePassword;
  rdx_errorcountopencard_local_t* ReaderApi::*errorCount;
  rdx_readopencard_local_t* ReaderApi::*read;
  rdx_writeopencard_local_t* ReaderApi::*write;
  std::size_t readBufferSize;  // bytes handed to the read entry
  int readHexBytes;            // bytes shown as hex after a read: the card's whole buffer
  std::size_t writeHexSize;    // hex text buffer of a write, terminator included
};

class MemoryCardDialog : public ui::Dialog {
 public:
  // ui::Dialog
  void DoDataExchange() override;
  void OnCommand(int id) override;

  void OnVerify();
  void OnChangePassword();
  void OnErrorCount();
  void OnReadData();
  void OnWriteData();

  // The longest read and the longest data text (in bytes) the dialog's buffers take.
  int MaxReadLength() const;
  std::size_t MaxWriteBytes() const { return (model_.writeHexSize - 1) / 2; }

 protected:
  // Binds the maintenance table anew before the window exists.
  explicit MemoryCardDialog(const MemoryCardModel& model);

 private:
  const MemoryCardModel& model_;
};

class Dialog_4442 : public MemoryCardDialog {
 public:
  Dialog_4442();
};

class Dialog_4428 : public MemoryCardDialog {
 public:
  Dialog_4428();
};

}  // namespace readerdemo
