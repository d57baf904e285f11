// Reading social-security and health cards: seven buttons, one library call each, the
// outcome composed from the shared result buffers and shown in one message box.
#include <cstdio>
#include <string>

#include "app/card_result.h"
#include "app/control_ids.h"
#include "app/reader_demo_dlg.h"
#include "app/text_format.h"
#include "platform/gbk.h"

namespace readerdemo {
namespace {

// The location code the health-card entries take in place of a region.
constexpr const char* kHealthCardCity = "XM";

// Names a card type by the first character of its code into a 16-byte buffer; any other
// character, and an empty code, give an empty name.
void CardTypeName(const char* code, char (&name)[16]) {
  const char* utf8 = "";
  // Only the first byte decides: a code of "A1" still names a formal health card, and an empty
  // code has its terminator first and falls to the default.
  switch (code[0]) {
    case '1': utf8 = "旧医保卡"; break;
    case '2': utf8 = "社保卡"; break;
    case 'A': utf8 = "正式健康卡"; break;
    case 'B': utf8 = "临时健康卡"; break;
    default: break;
  }
  // In GBK each of these characters takes two bytes, so the longest name, five characters or 10
  // bytes, fits the 16-byte buffer with its terminator; snprintf would cut a longer one at 15
  // bytes.
  std::snprintf(name, sizeof name, "%s", platform::ToGbk(utf8).c_str());
}

}  // namespace

// Reads through the region's own entry with the dialog's region code; the return value is not
// kept, so a failed read shows whatever the buffers hold beside the library's warning and error
// texts.
void ReaderDemoDlg::OnReadCardNo() {
  if (!EntryBound(api.rdx_readopencardno_local)) return;
  const std::string site = host().GetText(id::kSiteNo);
  // Cleared before each read because the same CardResult is reused by every handler in this file.
  ClearCardResult();
  CardResult& r = TheCardResult();
  api.rdx_readopencardno_local(regionCode.c_str(), site.c_str(), "", r.cardType, r.cardNo, r.warning, r.error);
  char typeName[16] = {};
  // For example a type code "2" gives 社保卡, while a code "3" gives an empty name and the raw code
  // still shows on the next line.
  CardTypeName(r.cardType, typeName);
  Message(FormatGbk("卡 类 型：%s\n卡类型编号：%s\n卡  号  为：%s\n警告信息：%s\n错误信息：%s", typeName,
                    r.cardType, r.cardNo, r.warning, r.error));
}

void ReaderDemoDlg::OnReadCardInfo() {
  // Unlike OnReadHealthCardInfo, this regional entry also fills the company and the warning text.
  if (!EntryBound(api.rdx_readopencardinfo_local)) return;
  const std::string site = host().GetText(id::kSiteNo);
  ClearCardResult();
  CardResult& r = TheCardResult();
  // The issuer and issue date come before the card type in this entry.
  api.rdx_readopencardinfo_local(regionCode.c_str(), site.c_str(), "", r.issuer, r.issueDate, r.cardType,
                                 r.cardNo, r.certType, r.certNo, r.name, r.sex, r.birthday, r.company,
                                 r.address, r.phone, r.warning, r.error);
  char typeName[16] = {};
  CardTypeName(r.cardType, typeName);
  Message(FormatGbk("卡 类 型：%s\n卡类型编号：%s\n卡    号：%s\n发行机构：%s\n发行日期：%s\n证件类型：%s\n"
                    "证  件  号：%s\n姓\t名：%s\n性\t别：%s\n生\t日：%s\n公\t司：%s\n地\t址：%s\n电\t话：%s\n"
                    "警告信息：%s\n错误信息：%s",
                    typeName, r.cardType, r.cardNo, r.issuer, r.issueDate, r.certType, r.certNo, r.name, r.sex,
                    r.birthday, r.company, r.address, r.phone, r.warning, r.error));
}

void ReaderDemoDlg::OnReadCardIdentifier() {
  if (!EntryBound(api.rdx_readopencardidentifier_local)) return;
  const std::string site = host().GetText(id::kSiteNo);
  ClearCardResult();
  // The identifier is this entry's only output kept outside CardResult, in a local 50-byte buffer.
  char identifier[50] = {};
  CardResult& r = TheCardResult();
  api.rdx_readopencardidentifier_local(regionCode.c_str(), site.c_str(), "", r.cardType, r.cardNo, identifier,
                                       r.warning, r.error);
  // This read always names the card a social-security card; the code follows it.
  Message(FormatGbk("卡 类 型：%s\n卡类型编号：%s\n卡  号  为：%s\n卡识别码：%s\n警告信息：%s\n错误信息：%s",
                    G("社保卡"), r.cardType, r.cardNo, identifier, r.warning, r.error));
}

void ReaderDemoDlg::OnReadBasicInfo() {
  // The reset data, identifier, validity and nation have no CardResult field and live in local
  // buffers; this entry returns no warning text, so the message has no warning line and shows the
  // raw type code without a name.
  if (!EntryBound(api.rdx_readopencardbasinfo_local)) return;
  const std::string site = host().GetText(id::kSiteNo);
  ClearCardResult();
  char reset[100] = {};
  char identifier[100] = {};
  char validity[50] = {};
  char nation[10] = {};
  CardResult& r = TheCardResult();
  api.rdx_readopencardbasinfo_local(regionCode.c_str(), site.c_str(), "", reset, identifier, r.issuer,
                                    r.issueDate, validity, r.cardType, r.cardNo, r.certType, r.certNo, r.name,
                                    r.sex, nation, r.birthday, r.company, r.address, r.phone, r.error);
  Message(FormatGbk("复位信息：%s\n卡类型为：%s\n卡识别码：%s\n卡  号  为：%s\n发行机构：%s\n发行日期：%s\n"
                    "有效日期：%s\n证件类型：%s\n证  件  号：%s\n姓\t名：%s\n性\t别：%s\n民\t族：%s\n生\t日：%s\n"
                    "公\t司：%s\n地\t址：%s\n电\t话：%s\n错误信息：%s",
                    reset, r.cardType, identifier, r.cardNo, r.issuer, r.issueDate, validity, r.certType,
                    r.certNo, r.name, r.sex, nation, r.birthday, r.company, r.address, r.phone, r.error));
}

// The health-card entries take the fixed city code instead of the dialog's region code, and their
// return value is shown as the message's first line.
void ReaderDemoDlg::OnReadHealthCardNo() {
  if (!EntryBound(api.rdx_readopencardno)) return;
  const std::string site = host().GetText(id::kSiteNo);
  ClearCardResult();
  CardResult& r = TheCardResult();
  // The card number comes before the card type in the health-card entries.
  const int result = api.rdx_readopencardno(kHealthCardCity, site.c_str(), "", r.cardNo, r.cardType, r.error);
  Message(FormatGbk("返回值：%d\n卡类型为：%s\n卡  号  为：%s\n错误信息：%s", result, r.cardType, r.cardNo,
                    r.error));
}

void ReaderDemoDlg::OnReadHealthCardInfo() {
  if (!EntryBound(api.rdx_readopencardinfo)) return;
  const std::string site = host().GetText(id::kSiteNo);
  ClearCardResult();
  CardResult& r = TheCardResult();
  // This entry fills neither the company nor a warning, so both are left out of the message.
  const int result =
      api.rdx_readopencardinfo(kHealthCardCity, site.c_str(), "", r.issuer, r.issueDate, r.cardType, r.cardNo,
                               r.certType, r.certNo, r.name, r.sex, r.birthday, r.address, r.phone, r.error);
  Message(FormatGbk("返回值：%d\n卡类型为：%s\n卡  号  为：%s\n发行机构：%s\n发行日期：%s\n证件类型：%s\n"
                    "证  件  号：%s\n姓\t名：%s\n性\t别：%s\n生\t日：%s\n地\t址：%s\n电\t话：%s\n错误信息：%s",
                    result, r.cardType, r.cardNo, r.issuer, r.issueDate, r.certType, r.certNo, r.name, r.sex,
                    r.birthday, r.address, r.phone, r.error));
}

void ReaderDemoDlg::OnReadUninitFormalCard() {
  if (!EntryBound(api.rdx_readopeninitcardno)) return;
  const std::string site = host().GetText(id::kSiteNo);
  ClearCardResult();
  CardResult& r = TheCardResult();
  // Same argument order as the health card number read: the number before the type.
  const int result = api.rdx_readopeninitcardno(kHealthCardCity, site.c_str(), "", r.cardNo, r.cardType, r.error);
  Message(FormatGbk("返回值：%d\n卡类型：%s\n卡号:%s\n错误信息：%s", result, r.cardType, r.cardNo, r.error));
}

}  // namespace readerdemo
