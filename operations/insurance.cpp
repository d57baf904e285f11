// The medical-insurance side of the social-security card: its basic data read with the
// fixed organisation code and key, and the generation of the reader's PSAM card.
#include <string>

#include "app/card_result.h"
#include "app/control_ids.h"
#include "app/reader_demo_dlg.h"
#include "app/text_format.h"
#include "app/field_text.h"

namespace readerdemo {
namespace {

// Handed to the library unchanged on every read, whatever the region.
constexpr char kOrganisationCode[] = "7477482349460";
constexpr char kInsuranceKey[] = "7f3a91c0d2e84b65a09c1d7e3f52b8a4";

}  // namespace

void ReaderDemoDlg::OnReadInsuranceCard() {
  // The entry is optional; the button is hidden without it.
  if (!EntryBound(api.rdx_ReadCardBas)) return;
  const std::string site = host().GetText(id::kSiteNo);
  ClearCardResult();
  CardResult& card = TheCardResult();
  // These widths are this entry's own, not those of the like-named CardResult fields.
  char identifier[100] = {};
  char cardType[8] = {};
  char version[16] = {};
  char issuer[32] = {};
  char issueDate[16] = {};
  char validity[50] = {};
  char sex[8] = {};
  char nation[10] = {};
  char birthRegion[16] = {};
  api.rdx_ReadCardBas(regionCode.c_str(), site.c_str(), kOrganisationCode, kInsuranceKey, identifier, cardType,
                      version, issuer, issueDate, validity, card.cardNo, card.certNo, card.name, sex, nation,
                      birthRegion, card.birthday, card.error);
  // Shown whatever the read returned; the card type is the library's raw text.
  Message(FormatGbk(
      "卡识别码：%s\n卡类型为：%s\n规范版本：%s\n发行机构：%s\n发行日期：%s\n有效日期：%s\n"
      "卡  号  为：%s\n证  件  号：%s\n姓\t名：%s\n性\t别：%s\n民\t族：%s\n出生地区：%s\n生\t日：%s\n"
      "错误信息：%s",
      identifier, cardType, version, issuer, issueDate, validity, card.cardNo, card.certNo, card.name, sex,
      nation, birthRegion, card.birthday, card.error));
}

void ReaderDemoDlg::OnCheckPsam() {
  if (!EntryBound(api.rdx_GetPSAMVersion)) return;
  int generation = 0;
  char error[1024] = {};
  if (api.rdx_GetPSAMVersion(&generation, error) != 0) {
    Message(BufferText(error));
    return;
  }
  Message(FormatGbk("%d 代社保PSAM卡", generation));
}

}  // namespace readerdemo
