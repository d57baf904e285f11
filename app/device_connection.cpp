// Opening and closing the reader for the chosen region, and the query of the issuing
// region recorded on the card in the reader.
#include <array>
#include <cstddef>
#include <cstring>
#include <string>

#include "app/card_result.h"
#include "app/control_ids.h"
#include "app/field_text.h"
#include "app/reader_demo_dlg.h"
#include "app/text_format.h"
#include "platform/gbk.h"

namespace readerdemo {
namespace {

// The region code sent to the library for each item of the region combo box, by index.
// The code comes from the index alone, never from the item's text or typed text.
constexpr std::array<const char*, 11> kRegionCodes{"3500", "3501", "3502",   "3503", "3504", "350481",
                                                   "3505", "3506", "3507", "3508", "3509"};

// The constants the reader library expects for an open; their meaning is the library's.
constexpr int kOpenArgA = 10;
constexpr int kOpenArgB = 9;
constexpr int kOpenArgC = 3;

std::string RefusalText(const CardResult& result) {
  return FormatGbk("警告信息：%s\n错误信息：%s", result.warning, result.error);
}

}  // namespace

void ReaderDemoDlg::OnOpenCloseDevice() {
  // The button's own text is the only record of whether the reader is open.
  const std::string caption = host().GetText(id::kOpenClose);
  if (caption.empty()) return;
  // The warning and error buffers are not cleared: where the library writes nothing, the
  // text of an earlier call stays.
  CardResult& result = TheCardResult();

  if (caption == G("打开设备")) {
    if (!EntryBound(api.rdx_opendevice)) return;
    const int index = host().ComboSelection(id::kRegion);
    // Without a selected item the region of the previous open is used again.
    if (index >= 0 && static_cast<std::size_t>(index) < kRegionCodes.size())
      regionCode = kRegionCodes[static_cast<std::size_t>(index)];
    if (api.rdx_opendevice(kOpenArgA, kOpenArgB, kOpenArgC, regionCode.c_str(), result.warning, result.error) != 0) {
      Message(RefusalText(result));
      return;
    }
    host().SetText(id::kOpenClose, G("关闭设备"));
    EnableReaderControls();
    // The region is fixed while the reader is open.
    host().Enable(id::kRegion, false);
    return;
  }

  if (!EntryBound(api.rdx_closedevice)) return;
  if (api.rdx_closedevice(result.warning, result.error) != 0) {
    // The reader counts as still open: nothing changes.
    Message(RefusalText(result));
    return;
  }
  host().SetText(id::kOpenClose, G("打开设备"));
  ResetControls();
  host().Enable(id::kRegion, true);
  host().Enable(id::kOpenClose, true);
}

void ReaderDemoDlg::OnRegionCode() {
  // The entry is optional in the client library.
  if (!EntryBound(api.rdx_GetCityopen)) return;
  char code[5] = {};
  char error[1024] = {};
  if (api.rdx_GetCityopen(code, error) != 0) {
    Message(BufferText(error));
    return;
  }
  const std::string codeText = BufferText(code);
  char name[64] = {};
  LookupRegionName(codeText.c_str(), name);
  Message(FormatGbk("发卡地区：%s\r\n地区编码：%s", name, codeText));
}

}  // namespace readerdemo
