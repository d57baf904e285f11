// The code scanner: one manual scan, switching between automatic and manual reading, and
// the interval of automatic reading. The number in the time field is seconds for the
// manual scan and milliseconds for the interval.
#include <string>

#include "app/control_ids.h"
#include "app/reader_demo_dlg.h"
#include "app/field_text.h"
#include "platform/gbk.h"

namespace readerdemo {
namespace {

constexpr int kAutomaticMode = 1;
constexpr int kManualMode = 0;

// The text shown after a scanner call: the success text on result 0, otherwise the
// library's error text alone.
std::string Outcome(int result, const std::string& success, const char (&error)[1024]) {
  return result == 0 ? success : BufferText(error);
}

}  // namespace

void ReaderDemoDlg::OnScanOnce() {
  if (!EntryBound(api.rdx_ReadECard)) return;
  char code[256] = {};
  int length = 0;  // the code is shown as zero-terminated text; the length is not used
  char error[1024] = {};
  const int seconds = DecimalFieldValue(host().GetText(id::kScanTime));
  const int result = api.rdx_ReadECard(seconds, static_cast<int>(sizeof code), code, &length, error);
  Message(Outcome(result, BufferText(code), error));
}

void ReaderDemoDlg::OnScanAutoMode() {
  if (!EntryBound(api.rdx_SetECardAutoRead)) return;
  char error[1024] = {};
  const int result = api.rdx_SetECardAutoRead(kAutomaticMode, error);
  Message(Outcome(result, G("设置自动扫码成功，请打开txt获取扫码信息"), error));
}

void ReaderDemoDlg::OnScanManualMode() {
  if (!EntryBound(api.rdx_SetECardAutoRead)) return;
  char error[1024] = {};
  const int result = api.rdx_SetECardAutoRead(kManualMode, error);
  Message(Outcome(result, G("恢复成手动扫码模式成功"), error));
}

void ReaderDemoDlg::OnScanAutoInterval() {
  if (!EntryBound(api.rdx_ECard_AutoReadTime)) return;
  char error[1024] = {};
  const int milliseconds = DecimalFieldValue(host().GetText(id::kScanTime));
  const int result = api.rdx_ECard_AutoReadTime(milliseconds, error);
  Message(Outcome(result, G("设置自动扫码间隔时间成功！"), error));
}

}  // namespace readerdemo
