// The PIN pad: the single steps of PIN entry and PIN change, the completion notice, and
// complete PIN reads on the old medical-insurance pad and the pharmacy pad.
#include <string>

#include "app/control_ids.h"
#include "app/reader_demo_dlg.h"
#include "app/text_format.h"
#include "app/field_text.h"

namespace readerdemo {
namespace {

// Seconds the pad waits for the holder at each key-entry step, and the entry mode the
// steps pass to the library.
constexpr unsigned char kKeyEntryTimeoutSeconds = 10;
constexpr int kKeyEntryMode = 7;
// Digits of a PIN on the old medical-insurance pad and on the pharmacy pad.
constexpr int kPinLength = 6;

// One key-entry step (the five steps share one argument list): runs it and composes what
// the pad returned. Neither the result nor the returned length is examined.
std::string KeyEntryStep(rdx_KeyBoard_InputKey_t* entry) {
  char data[100] = {};
  int length = 0;
  char error[1024] = {};
  entry(kKeyEntryTimeoutSeconds, kKeyEntryMode, data, &length, error);
  return FormatGbk("输入数据：%s\n错误信息：%s", data, error);
}

}  // namespace

void ReaderDemoDlg::OnPinInput() {
  if (EntryBound(api.rdx_KeyBoard_InputKey)) Message(KeyEntryStep(api.rdx_KeyBoard_InputKey));
}

void ReaderDemoDlg::OnPinInputAgain() {
  if (EntryBound(api.rdx_KeyBoard_InputKeyAgain)) Message(KeyEntryStep(api.rdx_KeyBoard_InputKeyAgain));
}

void ReaderDemoDlg::OnPinInputOld() {
  if (EntryBound(api.rdx_KeyBoard_InputOldKey)) Message(KeyEntryStep(api.rdx_KeyBoard_InputOldKey));
}

void ReaderDemoDlg::OnPinInputNew() {
  if (EntryBound(api.rdx_KeyBoard_InputNewKey)) Message(KeyEntryStep(api.rdx_KeyBoard_InputNewKey));
}

void ReaderDemoDlg::OnPinInputNewAgain() {
  if (EntryBound(api.rdx_KeyBoard_InputKeyAgain2)) Message(KeyEntryStep(api.rdx_KeyBoard_InputKeyAgain2));
}

void ReaderDemoDlg::OnPinModifyDone() {
  if (!EntryBound(api.rdx_KeyBoard_ModifySucess)) return;
  char info[1024] = {};
  // A zero result is nothing to report.
  if (api.rdx_KeyBoard_ModifySucess(info) != 0) Message(FormatGbk("信息提示：%s", info));
}

void ReaderDemoDlg::OnLegacyInsurancePinPad() {
  if (!EntryBound(api.rdx_readopenpinpad_local)) return;
  char pin[10] = {};
  char text[1024] = {};  // the library's second text, never shown
  char error[1024] = {};
  const std::string site = host().GetText(id::kSiteNo);
  const int result =
      api.rdx_readopenpinpad_local(regionCode.c_str(), site.c_str(), "", kPinLength, pin, text, error);
  Message(result == 0 ? BufferText(pin) : BufferText(error));
}

void ReaderDemoDlg::OnPharmacyPinPad() {
  if (!EntryBound(api.KB_BeginInput) || !EntryBound(api.KB_GetExtendedInput)) return;
  char pin[100] = {};
  char prompt[100] = {};
  // The pad's own time-out applies; whatever starting the input returned, the input is
  // collected and its result shown.
  api.KB_BeginInput(kPinLength);
  const int result = api.KB_GetExtendedInput(pin, prompt);
  Message(FormatGbk("返回值：%d\n密码：%s\n提示：%s", result, pin, prompt));
}

}  // namespace readerdemo
