// Bank cards and magnetic stripes: the bank card number from the chip or from the stripe,
// and tracks 2 and 3 of any stripe into the dialog's track fields.
#include <string>

#include "app/control_ids.h"
#include "app/reader_demo_dlg.h"
#include "app/text_format.h"
#include "app/field_text.h"

namespace readerdemo {
namespace {

// The bank card number and the library's error text, shown whatever the read returned: a
// failed read shows an empty number above the error.
std::string BankCardNoText(const std::string& cardNo, const std::string& error) {
  return FormatGbk("银行卡号：%s\n错误信息：%s", cardNo, error);
}

// The stripe read of the bank-card group waits for a swipe this many seconds.
constexpr int kBankStripeTimeoutSeconds = 10;

}  // namespace

void ReaderDemoDlg::OnReadBankChipCard() {
  if (!EntryBound(api.rdx_GetBankCardNo)) return;
  char cardNo[80] = {};
  char error[1024] = {};
  api.rdx_GetBankCardNo(cardNo, error);
  Message(BankCardNoText(BufferText(cardNo), BufferText(error)));
}

void ReaderDemoDlg::OnReadBankStripe() {
  if (!EntryBound(api.rdx_MagicBankCard_ReadNo)) return;
  char cardNo[64] = {};
  char error[1024] = {};
  api.rdx_MagicBankCard_ReadNo(kBankStripeTimeoutSeconds, cardNo, error);
  Message(BankCardNoText(BufferText(cardNo), BufferText(error)));
}

void ReaderDemoDlg::OnReadStripeTracks() {
  if (!EntryBound(api.rdx_readmagicopencard_local)) return;
  char track2[100] = {};
  unsigned char length2 = 0;
  char track3[128] = {};
  unsigned char length3 = 0;
  char warning[1024] = {};
  char error[1024] = {};

  // The call blocks until the swipe or the time-out: show the cleared tracks first.
  host().SetText(id::kTrack2, " ");
  host().SetText(id::kTrack3, " ");
  host().RepaintNow();

  const std::string site = host().GetText(id::kSiteNo);
  const int timeoutSeconds = DecimalFieldValue(host().GetText(id::kStripeTimeout));
  const int result = api.rdx_readmagicopencard_local(regionCode.c_str(), site.c_str(), "", timeoutSeconds, track2,
                                                     &length2, track3, &length3, warning, error);
  if (result != 0) {
    Message(FormatGbk("警告信息：%s\r\n错误信息：%s", warning, error));
    return;
  }
  host().SetText(id::kTrack2, BufferText(track2));
  host().SetText(id::kTrack3, BufferText(track3));
}

}  // namespace readerdemo
