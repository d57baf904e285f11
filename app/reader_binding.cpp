// Binding of the maker's four libraries into a ReaderApi table.
#include <cstring>
#include <initializer_list>

#include "app/reader_demo_dlg.h"
#include "platform/dynlib.h"
#include "platform/gbk.h"

namespace readerdemo {
namespace {

// One entry to look up: its export name and where the pointer goes. Entries are looked
// up in the order of these lists, which is the order the operator's messages rely on.
struct Lookup {
  // Passed unchanged to platform::FindExport.
  const char* name;
  void* member;  // the address of a function-pointer member of ReaderApi
  // A missing entry that is not required still leaves its member null but does not turn
  // LookUpAll's result false; the shown callers test such members through EntryBound or hide their
  // buttons in OnInitDialog.
  bool required;
};

// Keeps each export name next to the member it fills; required defaults to true.
template <typename F>
Lookup Entry(const char* name, F*& member, bool required = true) {
  // The found symbol is stored by copying the bytes of a void*, which needs a function pointer to
  // have the size of a data pointer.
  static_assert(sizeof(F*) == sizeof(void*));
  return {name, &member, required};
}

// Looks every entry up in `library`; returns whether every required one was found.
bool LookUpAll(LibHandle library, std::initializer_list<Lookup> entries) {
  bool complete = true;
  for (const Lookup& e : entries) {
    void* symbol = platform::FindExport(library, e.name);
    // A byte copy stores the data pointer into the function-pointer member; a symbol that is not
    // found writes null, so every listed member is overwritten, including one bound earlier.
    std::memcpy(e.member, &symbol, sizeof symbol);
    // The loop goes on after a miss so that every listed member is still set; a miss only changes
    // the result.
    if (symbol == nullptr && e.required) complete = false;
  }
  return complete;
}

}  // namespace

// The order is fixed: an incomplete card library or client library stops binding, while problems
// with the issuing and legacy libraries only produce messages.
void ReaderDemoDlg::BindReaderApi() {
  ReaderApi& a = api;

  // Only the bare file name is passed; where it is searched for is up to
  // platform::LoadLibraryByName.
  a.cardLibHandle = platform::LoadLibraryByName("QMTICCard.dll");
  if (a.cardLibHandle == nullptr) {
    Message(G("动态库加载失败!缺少动态库QMTICCard.dll。"));
    // For the maintenance table, which has no window, ResetControls returns at once, so the same
    // binding code serves both instances.
    ResetControls();
    // Returning here leaves the members of the other three libraries and their handles as they
    // were before this call.
    return;
  }
  // IC_GetErrorMessage is the only optional entry here; EnableReaderControls calls IC_GetClassName
  // without a null check, so that entry has to stay required.
  const bool cardComplete = LookUpAll(
      a.cardLibHandle,
      {Entry("IC_Write_4442", a.IC_Write_4442), Entry("IC_Read_4442", a.IC_Read_4442),
       Entry("IC_ErrorCount_4442", a.IC_ErrorCount_4442), Entry("IC_ChangePassword_4442", a.IC_ChangePassword_4442),
       Entry("IC_CheckPassword_4442", a.IC_CheckPassword_4442), Entry("IC_Write_4428", a.IC_Write_4428),
       Entry("IC_Read_4428", a.IC_Read_4428), Entry("IC_ErrorCount_4428", a.IC_ErrorCount_4428),
       Entry("IC_ChangePassword_4428", a.IC_ChangePassword_4428),
       Entry("IC_CheckPassword_4428", a.IC_CheckPassword_4428), Entry("IC_GetClassName", a.IC_GetClassName),
       Entry("IC_GetErrorMessage", a.IC_GetErrorMessage, false), Entry("KB_BeginInput", a.KB_BeginInput),
       Entry("KB_GetExtendedInput", a.KB_GetExtendedInput)});
  // The handle stays loaded and the members found so far stay set, even though the operator is
  // told the version is wrong.
  if (!cardComplete) {
    Message(G("动态库版本错误！动态库QMTICCard.dll。"));
    ResetControls();
    return;
  }

  a.clientLibHandle = platform::LoadLibraryByName("fzrdxclient.dll");
  // A missing client library is reported, but binding goes on into the lookup below.
  if (a.clientLibHandle == nullptr) Message(G("动态库加载失败!缺少动态库fzrdxclient.dll。"));
  // The lookup runs even after a failed load; if any required entry then comes back null, a second
  // message follows and binding stops.
  const bool clientComplete = LookUpAll(
      a.clientLibHandle,
      {Entry("rdx_closedevice", a.rdx_closedevice),
       Entry("rdx_opendevice", a.rdx_opendevice),
       Entry("rdx_readopencardno_local", a.rdx_readopencardno_local),
       Entry("rdx_readopencardinfo_local", a.rdx_readopencardinfo_local),
       Entry("rdx_GetCityopen", a.rdx_GetCityopen, false),
       Entry("rdx_ReadECard", a.rdx_ReadECard),
       Entry("rdx_SetECardAutoRead", a.rdx_SetECardAutoRead),
       Entry("rdx_IDCard_Read_New2018", a.rdx_IDCard_Read_New2018),
       Entry("rdx_GetBankCardNo", a.rdx_GetBankCardNo),
       Entry("rdx_readmagicopencard_local", a.rdx_readmagicopencard_local),
       Entry("rdx_KeyBoard_InputKey", a.rdx_KeyBoard_InputKey),
       Entry("rdx_KeyBoard_InputKeyAgain", a.rdx_KeyBoard_InputKeyAgain),
       Entry("rdx_KeyBoard_InputOldKey", a.rdx_KeyBoard_InputOldKey),
       Entry("rdx_KeyBoard_InputNewKey", a.rdx_KeyBoard_InputNewKey),
       Entry("rdx_KeyBoard_InputKeyAgain2", a.rdx_KeyBoard_InputKeyAgain2),
       Entry("rdx_KeyBoard_ModifySucess", a.rdx_KeyBoard_ModifySucess),
       Entry("rdx_MagicBankCard_ReadNo", a.rdx_MagicBankCard_ReadNo),
       Entry("rdx_readmagicextendopencard_local", a.rdx_readmagicextendopencard_local),
       Entry("rdx_readopencardidentifier_local", a.rdx_readopencardidentifier_local),
       Entry("rdx_readopenpinpad_local", a.rdx_readopenpinpad_local),
       Entry("QMT_ReadopenIDcard", a.QMT_ReadopenIDcard),
       Entry("rdx_readopencardbasinfo_local", a.rdx_readopencardbasinfo_local),
       Entry("rdx_readopencard4428_local", a.rdx_readopencard4428_local),
       Entry("rdx_writeopencard4428_local", a.rdx_writeopencard4428_local),
       Entry("rdx_checkpasswordopencard4428_local", a.rdx_checkpasswordopencard4428_local),
       Entry("rdx_changepasswordopencard4428_local", a.rdx_changepasswordopencard4428_local),
       Entry("rdx_errorcountopencard4428_local", a.rdx_errorcountopencard4428_local),
       Entry("rdx_readopencard4442_local", a.rdx_readopencard4442_local),
       Entry("rdx_writeopencard4442_local", a.rdx_writeopencard4442_local),
       Entry("rdx_checkpasswordopencard4442_local", a.rdx_checkpasswordopencard4442_local),
       Entry("rdx_changepasswordopencard4442_local", a.rdx_changepasswordopencard4442_local),
       Entry("rdx_errorcountopencard4442_local", a.rdx_errorcountopencard4442_local),
       Entry("rdx_ECard_AutoReadTime", a.rdx_ECard_AutoReadTime),
       Entry("rdx_ReadCardBas", a.rdx_ReadCardBas, false),
       Entry("rdx_GetBindInfo", a.rdx_GetBindInfo, false),
       Entry("rdx_GetPSAMVersion", a.rdx_GetPSAMVersion)});
  // rdx_GetCityopen, rdx_ReadCardBas and rdx_GetBindInfo are the optional entries; the last two
  // decide in OnInitDialog whether their buttons are shown.
  if (!clientComplete) {
    Message(G("fzrdxclient.dll动态库版本错误！加载函数失败。"));
    ResetControls();
    return;
  }

  // The issuing and legacy libraries are optional: their absence is reported, and the
  // operations that need them refuse to run.
  a.issueLibHandle = platform::LoadLibraryByName("divizuvIzor.dll");
  if (a.issueLibHandle == nullptr) Message(G("动态库加载失败!缺少动态库divizuvIzor.dll。"));
  // The result only chooses the message; nothing bound so far is undone and binding continues.
  if (!LookUpAll(a.issueLibHandle, {Entry("QMT_writeTempCard_4428", a.QMT_writeTempCard_4428)}))
    Message(G("动态库版本错误！动态库divizuvIzor.dll。"));

  a.legacyLibHandle = platform::LoadLibraryByName("RDXClient.dll");
  if (a.legacyLibHandle == nullptr) Message(G("动态库加载失败!缺少动态库RDXClient.dll。"));
  // All seven legacy entries are required, so any one of them missing gives the version message.
  if (!LookUpAll(a.legacyLibHandle,
                 {Entry("rdx_writeopentemp", a.rdx_writeopentemp), Entry("rdx_opencard", a.rdx_opencard),
                  Entry("rdx_readopeninitcardno", a.rdx_readopeninitcardno),
                  Entry("rdx_readopencardno", a.rdx_readopencardno),
                  Entry("rdx_readopencardinfo", a.rdx_readopencardinfo),
                  Entry("rdx_writeopenformal", a.rdx_writeopenformal),
                  Entry("rdx_changeopenformal", a.rdx_changeopenformal)}))
    Message(G("动态库版本错误！动态库RDXClient.dll。"));
}

}  // namespace readerdemo
