#pragma once
// The health-card issuing dialog: collects card and holder data and writes them to the
// card in the reader, as a temporary card, as a formal card, or as a change of a formal
// card's holder data.
#include <string>
#include <string_view>

#include "ui/dialog.h"

namespace readerdemo {

namespace write_temp_id {
constexpr int kWrite = 1011;
constexpr int kName = 1012;
constexpr int kCardType = 1013;
constexpr int kCardNo = 1014;
constexpr int kCertNo = 1015;
constexpr int kAddress = 1016;
constexpr int kPhone = 1017;
constexpr int kBirthday = 1018;
constexpr int kSex = 1019;
constexpr int kCertType = 1020;
constexpr int kIssueDate = 1021;
constexpr int kSiteNo = 1022;
}  // namespace write_temp_id

// The city code every health-card entry takes first.
inline constexpr const char* kHealthCardCity = "XM";
// Shown when the card in the reader is not a formal health card (UTF-8).
inline constexpr std::string_view kNotFormalCardText = "错误信息：此卡不是正式卡，请插入正式卡后重试！";

// A formal health card's type code is exactly "A": further characters or a lower-case a
// do not pass.
inline bool IsFormalCardType(std::string_view cardType) { return cardType == "A"; }

class WriteTemp : public ui::Dialog {
 public:
  // Binds the maintenance table anew before the window exists.
  WriteTemp();

  // The mode: temporary card while m_isTempCard; otherwise a change of a formal card's
  // data while m_isModify; otherwise a formal card.
  bool m_isTempCard = true;
  bool m_isModify = false;
  std::string m_cardNo;  // formal card: the number read from the card (GBK)
  std::string m_siteNo;  // change: the main dialog's site number (GBK)

  // ui::Dialog
  bool OnInitDialog() override;
  void OnCommand(int id) override;

  void OnWrite();

  // The name as the card takes it: padded on the right with ASCII spaces to 12 bytes of
  // GBK; a longer name is left as it is, never cut.
  static std::string PadName(std::string gbkName);

 private:
  // Change mode: reads the card into the fields; false when the dialog must close.
  bool LoadFormalCard();
};

}  // namespace readerdemo
