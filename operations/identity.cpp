// Reading identity documents and drawing the holder's photo into the photo frame.
#include <string>

#include "app/card_result.h"
#include "app/control_ids.h"
#include "app/field_text.h"
#include "app/reader_demo_dlg.h"
#include "app/text_format.h"
#include "platform/drive_path.h"
#include "platform/gbk.h"

namespace readerdemo {
namespace {

// The heading of the current read, chosen by the whole two-character kind code.
std::string IdHeading(const std::string& kind) {
  if (kind == "  ") return G("二代身份证信息如下: ");
  if (kind == "J ") return G("港澳台居民居住证信息如下: ");
  if (kind == "I ") return G("外国人永久居留身份证信息如下: ");
  return G("无法判断哪种类型，按照二代身份证解析信息如下: ");
}

}  // namespace

void ReaderDemoDlg::OnReadIdDocument() {
  if (!EntryBound(api.rdx_IDCard_Read_New2018)) return;
  char kind[4] = {};
  char text[1024] = {};
  char error[1024] = {};
  if (api.rdx_IDCard_Read_New2018("D:\\", kind, text, error) != 0) {
    Message(BufferText(error));
    return;
  }
  Message(IdHeading(BufferText(kind)));
  Message(BufferText(text));
  ShowIdPhoto("D:\\photo.bmp");
}

void ReaderDemoDlg::OnReadIdDocumentLegacy() {
  if (!EntryBound(api.QMT_ReadopenIDcard)) return;
  ClearCardResult();
  CardResult& r = TheCardResult();
  // In this read `company` carries the issuing authority and `issueDate` the validity
  // period. The result is not examined: the text shows whatever the library left.
  api.QMT_ReadopenIDcard("d:\\", r.name, r.sex, r.nation, r.birthday, r.address, r.certNo, r.company,
                         r.issueDate, r.error);
  Message(FormatGbk("发行机构：%s\n有效期限：%s\n证  件  号：%s\n姓\t名：%s\n性\t别：%s\n民\t族：%s\n"
                    "生\t日：%s\n地\t址：%s\n错误信息：%s",
                    r.company, r.issueDate, r.certNo, r.name, r.sex, r.nation, r.birthday, r.address, r.error));
  // The library names the photo after the holder, exactly as the name field reads.
  ShowIdPhoto(FormatGbk("D:\\%s.bmp", r.name).c_str());
}

void ReaderDemoDlg::ShowIdPhoto(const char* path) {
  // Drawn once onto the frame and not kept; a missing or unreadable file draws nothing.
  const std::string file = platform::MapDrivePath(path);
  if (file.empty()) return;
  host().DrawImageStretched(id::kPhoto, file);
}

}  // namespace readerdemo
