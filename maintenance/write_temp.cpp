#include "maintenance/write_temp.h"

#include <cstring>
#include <initializer_list>
#include <utility>

#include "app/card_result.h"
#include "app/reader_demo_app.h"
#include "app/field_text.h"
#include "platform/gbk.h"
#include "resources/templates.h"

namespace readerdemo {
namespace {

namespace wid = write_temp_id;

constexpr std::size_t kNameBytes = 12;
// Only the head of the warning and error texts is cleared before a write.
constexpr std::size_t kClearedTextBytes = 256;

ReaderDemoDlg& Maintenance() { return TheApp().MaintenanceApi(); }

// Sample data of a new card (UTF-8): the birth date lies inside the identity number.
struct SampleField {
  int id;
  const char* text;
};
constexpr SampleField kSampleFields[] = {
    {wid::kSiteNo, "0507"},
    {wid::kName, "张三"},
    {wid::kCertNo, "350203199001011213"},
    {wid::kAddress, "福建省厦门市思明区湖滨南路100号"},
    {wid::kPhone, "13859000000"},
    {wid::kBirthday, "19900101"},
    {wid::kCardNo, "B1234567890"},
    {wid::kCardType, "B"},
    {wid::kSex, "1"},
    {wid::kCertType, "01"},
    {wid::kIssueDate, "20170713"},
};

}  // namespace

WriteTemp::WriteTemp() : ui::Dialog(resources::WriteTempDialogTemplate()) { Maintenance().BindReaderApi(); }

std::string WriteTemp::PadName(std::string gbkName) {
  if (gbkName.size() < kNameBytes) gbkName.append(kNameBytes - gbkName.size(), ' ');
  return gbkName;
}

bool WriteTemp::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  for (const SampleField& field : kSampleFields) host().SetText(field.id, G(field.text));
  host().Enable(wid::kCardType, false);
  if (!m_isTempCard) {
    host().SetText(wid::kCardNo, m_cardNo);
    host().Enable(wid::kCardNo, false);
    host().SetText(wid::kCardType, "A");
  }
  // A change starts from what the card holds; without a formal card there is nothing to
  // change and the dialog closes before the operator can edit anything.
  if (m_isModify && !LoadFormalCard()) host().EndDialog(0);
  return true;
}

bool WriteTemp::LoadFormalCard() {
  auto* read = Maintenance().api.rdx_readopencardinfo;
  if (!Maintenance().EntryBound(read)) return false;
  ClearCardResult();
  CardResult& r = TheCardResult();
  const int result = read(kHealthCardCity, m_siteNo.c_str(), "", r.issuer, r.issueDate, r.cardType, r.cardNo,
                          r.certType, r.certNo, r.name, r.sex, r.birthday, r.address, r.phone, r.error);
  if (result != 0) {
    Message(BufferText(r.error));
    return false;
  }
  if (!IsFormalCardType(BufferText(r.cardType))) {
    Message(G(kNotFormalCardText));
    return false;
  }
  // Only the holder fields the change entry takes stay editable.
  const std::pair<int, std::string> fields[] = {
      {wid::kSiteNo, BufferText(r.issuer)},     {wid::kName, BufferText(r.name)},
      {wid::kCertNo, BufferText(r.certNo)},     {wid::kAddress, BufferText(r.address)},
      {wid::kPhone, BufferText(r.phone)},       {wid::kBirthday, BufferText(r.birthday)},
      {wid::kCardNo, BufferText(r.cardNo)},     {wid::kCardType, BufferText(r.cardType)},
      {wid::kSex, BufferText(r.sex)},           {wid::kCertType, BufferText(r.certType)},
      {wid::kIssueDate, BufferText(r.issueDate)},
  };
  for (const auto& [id, text] : fields) host().SetText(id, text);
  for (int id : {wid::kSiteNo, wid::kName, wid::kCertNo, wid::kCardNo, wid::kCardType, wid::kCertType,
                 wid::kIssueDate})
    host().Enable(id, false);
  return true;
}

void WriteTemp::OnCommand(int id) {
  if (id == wid::kWrite)
    OnWrite();
  else
    ui::Dialog::OnCommand(id);
}

void WriteTemp::OnWrite() {
  const ui::Host& h = host();
  const std::string site = h.GetText(wid::kSiteNo);
  const std::string issueDate = h.GetText(wid::kIssueDate);
  const std::string cardNo = h.GetText(wid::kCardNo);
  const std::string certType = h.GetText(wid::kCertType);
  const std::string certNo = h.GetText(wid::kCertNo);
  const std::string name = PadName(h.GetText(wid::kName));
  const std::string sex = h.GetText(wid::kSex);
  const std::string birthday = h.GetText(wid::kBirthday);
  const std::string address = h.GetText(wid::kAddress);
  const std::string phone = h.GetText(wid::kPhone);

  // The entry of the mode; a missing one is never called.
  const ReaderApi& api = Maintenance().api;
  const bool change = !m_isTempCard && m_isModify;
  auto* write = m_isTempCard ? api.rdx_writeopentemp : api.rdx_writeopenformal;
  if (change ? !Maintenance().EntryBound(api.rdx_changeopenformal) : !Maintenance().EntryBound(write)) return;

  CardResult& r = TheCardResult();
  std::memset(r.warning, 0, kClearedTextBytes);
  std::memset(r.error, 0, kClearedTextBytes);
  const int result =
      change ? api.rdx_changeopenformal(kHealthCardCity, site.c_str(), "", cardNo.c_str(), sex.c_str(),
                                        birthday.c_str(), address.c_str(), phone.c_str(), r.error)
             : write(kHealthCardCity, site.c_str(), "", issueDate.c_str(), cardNo.c_str(), certType.c_str(),
                     certNo.c_str(), name.c_str(), sex.c_str(), birthday.c_str(), address.c_str(), phone.c_str(),
                     r.error);
  // The dialog stays open either way: the operator may correct the fields and write again.
  if (result == 0)
    Message(G("写卡成功!"));
  else
    Message(BufferText(r.error));
}

}  // namespace readerdemo
