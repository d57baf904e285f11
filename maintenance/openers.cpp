// The main-dialog buttons that open the maintenance dialogs. Each dialog is a local with
// no parent window, run modally; its result is of no interest.
#include <string>

#include "app/card_result.h"
#include "app/control_ids.h"
#include "app/reader_demo_dlg.h"
#include "app/text_format.h"
#include "maintenance/dialog_4442.h"
#include "app/field_text.h"
#include "maintenance/write_temp.h"
#include "platform/gbk.h"

namespace readerdemo {

void ReaderDemoDlg::OnOperate4442() {
  Dialog_4442 dialog;
  host().RunModal(dialog);
}

void ReaderDemoDlg::OnOperate4428() {
  Dialog_4428 dialog;
  host().RunModal(dialog);
}

void ReaderDemoDlg::OnInitTempCard() {
  WriteTemp dialog;
  host().RunModal(dialog);
}

void ReaderDemoDlg::OnInitFormalCard() {
  // Only an uninitialised formal card may be issued: the card is checked first, through
  // this dialog's own table.
  if (!EntryBound(api.rdx_readopeninitcardno)) return;
  const std::string site = host().GetText(id::kSiteNo);
  ClearCardResult();
  CardResult& r = TheCardResult();
  if (api.rdx_readopeninitcardno(kHealthCardCity, site.c_str(), "", r.cardNo, r.cardType, r.error) != 0) {
    Message(FormatGbk("错误信息：%s", r.error));
    return;
  }
  if (!IsFormalCardType(BufferText(r.cardType))) {
    Message(G(kNotFormalCardText));
    return;
  }
  WriteTemp dialog;
  dialog.m_isTempCard = false;
  dialog.m_cardNo = std::string(BufferText(r.cardNo));
  host().RunModal(dialog);
}

void ReaderDemoDlg::OnModifyFormalCard() {
  // The card is read inside the dialog, while it initialises.
  WriteTemp dialog;
  dialog.m_isTempCard = false;
  dialog.m_isModify = true;
  dialog.m_siteNo = host().GetText(id::kSiteNo);
  host().RunModal(dialog);
}

}  // namespace readerdemo
