// Weak fallbacks for every entry of the four maker libraries. An entry the simulator
// implements is defined strongly in the source of its operation group and replaces
// its fallback at link time; the rest refuse with an error text, as a reader that does
// not offer the function would.
#include <type_traits>

#include "readerapi/reader_api.h"
#include "simreader/sim/core.h"

namespace api = readerdemo;

#define FALLBACK extern "C" __attribute__((weak, visibility("default")))

FALLBACK int IC_Write_4442(int /*offset*/, int /*length*/, const unsigned char* /*data*/) {
  return sim::Unsupported(nullptr);
}
static_assert(std::is_same_v<decltype(&IC_Write_4442), decltype(api::ReaderApi::IC_Write_4442)>);

FALLBACK int IC_Read_4442(int /*offset*/, int /*length*/, unsigned char* /*data*/) {
  return sim::Unsupported(nullptr);
}
static_assert(std::is_same_v<decltype(&IC_Read_4442), decltype(api::ReaderApi::IC_Read_4442)>);

FALLBACK int IC_ErrorCount_4442(int* /*count*/) {
  return sim::Unsupported(nullptr);
}
static_assert(std::is_same_v<decltype(&IC_ErrorCount_4442), decltype(api::ReaderApi::IC_ErrorCount_4442)>);

FALLBACK int IC_ChangePassword_4442(const unsigned char* /*oldPassword*/, const unsigned char* /*newPassword*/) {
  return sim::Unsupported(nullptr);
}
static_assert(std::is_same_v<decltype(&IC_ChangePassword_4442), decltype(api::ReaderApi::IC_ChangePassword_4442)>);

FALLBACK int IC_CheckPassword_4442(const unsigned char* /*password*/) {
  return sim::Unsupported(nullptr);
}
static_assert(std::is_same_v<decltype(&IC_CheckPassword_4442), decltype(api::ReaderApi::IC_CheckPassword_4442)>);

FALLBACK int IC_Write_4428(int /*offset*/, int /*length*/, const unsigned char* /*data*/) {
  return sim::Unsupported(nullptr);
}
static_assert(std::is_same_v<decltype(&IC_Write_4428), decltype(api::ReaderApi::IC_Write_4428)>);

FALLBACK int IC_Read_4428(int /*offset*/, int /*length*/, unsigned char* /*data*/) {
  return sim::Unsupported(nullptr);
}
static_assert(std::is_same_v<decltype(&IC_Read_4428), decltype(api::ReaderApi::IC_Read_4428)>);

FALLBACK int IC_ErrorCount_4428(int* /*count*/) {
  return sim::Unsupported(nullptr);
}
static_assert(std::is_same_v<decltype(&IC_ErrorCount_4428), decltype(api::ReaderApi::IC_ErrorCount_4428)>);

FALLBACK int IC_ChangePassword_4428(const unsigned char* /*oldPassword*/, const unsigned char* /*newPassword*/) {
  return sim::Unsupported(nullptr);
}
static_assert(std::is_same_v<decltype(&IC_ChangePassword_4428), decltype(api::ReaderApi::IC_ChangePassword_4428)>);

FALLBACK int IC_CheckPassword_4428(const unsigned char* /*password*/) {
  return sim::Unsupported(nullptr);
}
static_assert(std::is_same_v<decltype(&IC_CheckPassword_4428), decltype(api::ReaderApi::IC_CheckPassword_4428)>);

FALLBACK int IC_GetClassName() {
  return sim::Unsupported(nullptr);
}
static_assert(std::is_same_v<decltype(&IC_GetClassName), decltype(api::ReaderApi::IC_GetClassName)>);

FALLBACK int IC_GetErrorMessage(int /*code*/, char* message) {
  return sim::Unsupported(message);
}
static_assert(std::is_same_v<decltype(&IC_GetErrorMessage), decltype(api::ReaderApi::IC_GetErrorMessage)>);

FALLBACK int KB_BeginInput(int /*length*/) {
  return sim::Unsupported(nullptr);
}
static_assert(std::is_same_v<decltype(&KB_BeginInput), decltype(api::ReaderApi::KB_BeginInput)>);

FALLBACK int KB_GetExtendedInput(char* /*pin*/, char* /*prompt*/) {
  return sim::Unsupported(nullptr);
}
static_assert(std::is_same_v<decltype(&KB_GetExtendedInput), decltype(api::ReaderApi::KB_GetExtendedInput)>);

FALLBACK int QMT_writeTempCard_4428(const char* /*city*/, const char* /*site*/, const char* /*extra*/, const char* /*issueDate*/, const char* /*cardNo*/, const char* /*certType*/, const char* /*certNo*/, const char* /*name*/, const char* /*sex*/, const char* /*birthday*/, const char* /*address*/, const char* /*phone*/, char* error) {
  return sim::Unsupported(error);
}
static_assert(std::is_same_v<decltype(&QMT_writeTempCard_4428), decltype(api::ReaderApi::QMT_writeTempCard_4428)>);

FALLBACK int rdx_closedevice(char* /*warning*/, char* error) {
  return sim::Unsupported(error);
}
static_assert(std::is_same_v<decltype(&rdx_closedevice), decltype(api::ReaderApi::rdx_closedevice)>);

FALLBACK int rdx_opendevice(int /*a*/, int /*b*/, int /*c*/, const char* /*region*/, char* /*warning*/, char* error) {
  return sim::Unsupported(error);
}
static_assert(std::is_same_v<decltype(&rdx_opendevice), decltype(api::ReaderApi::rdx_opendevice)>);

FALLBACK int rdx_readopencardno_local(const char* /*region*/, const char* /*site*/, const char* /*extra*/, char* /*cardType*/, char* /*cardNo*/, char* /*warning*/, char* error) {
  return sim::Unsupported(error);
}
static_assert(std::is_same_v<decltype(&rdx_readopencardno_local), decltype(api::ReaderApi::rdx_readopencardno_local)>);

FALLBACK int rdx_readopencardinfo_local(const char* /*region*/, const char* /*site*/, const char* /*extra*/, char* /*issuer*/, char* /*issueDate*/, char* /*cardType*/, char* /*cardNo*/, char* /*certType*/, char* /*certNo*/, char* /*name*/, char* /*sex*/, char* /*birthday*/, char* /*company*/, char* /*address*/, char* /*phone*/, char* /*warning*/, char* error) {
  return sim::Unsupported(error);
}
static_assert(std::is_same_v<decltype(&rdx_readopencardinfo_local), decltype(api::ReaderApi::rdx_readopencardinfo_local)>);

FALLBACK int rdx_GetCityopen(char* /*code*/, char* error) {
  return sim::Unsupported(error);
}
static_assert(std::is_same_v<decltype(&rdx_GetCityopen), decltype(api::ReaderApi::rdx_GetCityopen)>);

FALLBACK int rdx_ReadECard(int /*timeoutSeconds*/, int /*size*/, char* /*code*/, int* /*length*/, char* error) {
  return sim::Unsupported(error);
}
static_assert(std::is_same_v<decltype(&rdx_ReadECard), decltype(api::ReaderApi::rdx_ReadECard)>);

FALLBACK int rdx_SetECardAutoRead(int /*mode*/, char* error) {
  return sim::Unsupported(error);
}
static_assert(std::is_same_v<decltype(&rdx_SetECardAutoRead), decltype(api::ReaderApi::rdx_SetECardAutoRead)>);

FALLBACK int rdx_IDCard_Read_New2018(const char* /*folder*/, char* /*kind*/, char* /*text*/, char* error) {
  return sim::Unsupported(error);
}
static_assert(std::is_same_v<decltype(&rdx_IDCard_Read_New2018), decltype(api::ReaderApi::rdx_IDCard_Read_New2018)>);

FALLBACK int rdx_GetBankCardNo(char* /*cardNo*/, char* error) {
  return sim::Unsupported(error);
}
static_assert(std::is_same_v<decltype(&rdx_GetBankCardNo), decltype(api::ReaderApi::rdx_GetBankCardNo)>);

FALLBACK int rdx_readmagicopencard_local(const char* /*region*/, const char* /*site*/, const char* /*extra*/, int /*timeoutSeconds*/, char* /*track2*/, unsigned char* /*length2*/, char* /*track3*/, unsigned char* /*length3*/, char* /*warning*/, char* error) {
  return sim::Unsupported(error);
}
static_assert(std::is_same_v<decltype(&rdx_readmagicopencard_local), decltype(api::ReaderApi::rdx_readmagicopencard_local)>);

FALLBACK int rdx_KeyBoard_InputKey(unsigned char /*timeoutSeconds*/, int /*mode*/, char* /*data*/, int* /*length*/, char* error) {
  return sim::Unsupported(error);
}
static_assert(std::is_same_v<decltype(&rdx_KeyBoard_InputKey), decltype(api::ReaderApi::rdx_KeyBoard_InputKey)>);

FALLBACK int rdx_KeyBoard_InputKeyAgain(unsigned char /*timeoutSeconds*/, int /*mode*/, char* /*data*/, int* /*length*/, char* error) {
  return sim::Unsupported(error);
}
static_assert(std::is_same_v<decltype(&rdx_KeyBoard_InputKeyAgain), decltype(api::ReaderApi::rdx_KeyBoard_InputKeyAgain)>);

FALLBACK int rdx_KeyBoard_InputOldKey(unsigned char /*timeoutSeconds*/, int /*mode*/, char* /*data*/, int* /*length*/, char* error) {
  return sim::Unsupported(error);
}
static_assert(std::is_same_v<decltype(&rdx_KeyBoard_InputOldKey), decltype(api::ReaderApi::rdx_KeyBoard_InputOldKey)>);

FALLBACK int rdx_KeyBoard_InputNewKey(unsigned char /*timeoutSeconds*/, int /*mode*/, char* /*data*/, int* /*length*/, char* error) {
  return sim::Unsupported(error);
}
static_assert(std::is_same_v<decltype(&rdx_KeyBoard_InputNewKey), decltype(api::ReaderApi::rdx_KeyBoard_InputNewKey)>);

FALLBACK int rdx_KeyBoard_InputKeyAgain2(unsigned char /*timeoutSeconds*/, int /*mode*/, char* /*data*/, int* /*length*/, char* error) {
  return sim::Unsupported(error);
}
static_assert(std::is_same_v<decltype(&rdx_KeyBoard_InputKeyAgain2), decltype(api::ReaderApi::rdx_KeyBoard_InputKeyAgain2)>);

FALLBACK int rdx_KeyBoard_ModifySucess(char* /*info*/) {
  return sim::Unsupported(nullptr);
}
static_assert(std::is_same_v<decltype(&rdx_KeyBoard_ModifySucess), decltype(api::ReaderApi::rdx_KeyBoard_ModifySucess)>);

FALLBACK int rdx_MagicBankCard_ReadNo(int /*timeoutSeconds*/, char* /*cardNo*/, char* error) {
  return sim::Unsupported(error);
}
static_assert(std::is_same_v<decltype(&rdx_MagicBankCard_ReadNo), decltype(api::ReaderApi::rdx_MagicBankCard_ReadNo)>);

FALLBACK int rdx_readmagicextendopencard_local(const char* /*region*/, const char* /*site*/, const char* /*extra*/, int /*timeoutSeconds*/, char* /*track1*/, unsigned char* /*length1*/, char* /*track2*/, unsigned char* /*length2*/, char* /*track3*/, unsigned char* /*length3*/, char* /*warning*/, char* error) {
  return sim::Unsupported(error);
}
static_assert(std::is_same_v<decltype(&rdx_readmagicextendopencard_local), decltype(api::ReaderApi::rdx_readmagicextendopencard_local)>);

FALLBACK int rdx_readopencardidentifier_local(const char* /*region*/, const char* /*site*/, const char* /*extra*/, char* /*cardType*/, char* /*cardNo*/, char* /*identifier*/, char* /*warning*/, char* error) {
  return sim::Unsupported(error);
}
static_assert(std::is_same_v<decltype(&rdx_readopencardidentifier_local), decltype(api::ReaderApi::rdx_readopencardidentifier_local)>);

FALLBACK int rdx_readopencardbasinfo_local(const char* /*region*/, const char* /*site*/, const char* /*extra*/, char* /*reset*/, char* /*identifier*/, char* /*issuer*/, char* /*issueDate*/, char* /*validity*/, char* /*cardType*/, char* /*cardNo*/, char* /*certType*/, char* /*certNo*/, char* /*name*/, char* /*sex*/, char* /*nation*/, char* /*birthday*/, char* /*company*/, char* /*address*/, char* /*phone*/, char* error) {
  return sim::Unsupported(error);
}
static_assert(std::is_same_v<decltype(&rdx_readopencardbasinfo_local), decltype(api::ReaderApi::rdx_readopencardbasinfo_local)>);

FALLBACK int rdx_readopenpinpad_local(const char* /*region*/, const char* /*site*/, const char* /*extra*/, int /*length*/, char* /*pin*/, char* /*text*/, char* error) {
  return sim::Unsupported(error);
}
static_assert(std::is_same_v<decltype(&rdx_readopenpinpad_local), decltype(api::ReaderApi::rdx_readopenpinpad_local)>);

FALLBACK int QMT_ReadopenIDcard(const char* /*folder*/, char* /*name*/, char* /*sex*/, char* /*nation*/, char* /*birthday*/, char* /*address*/, char* /*certNo*/, char* /*company*/, char* /*issueDate*/, char* error) {
  return sim::Unsupported(error);
}
static_assert(std::is_same_v<decltype(&QMT_ReadopenIDcard), decltype(api::ReaderApi::QMT_ReadopenIDcard)>);

FALLBACK int rdx_readopencard4428_local(int /*address*/, int /*length*/, unsigned char* /*data*/, char* /*text*/, char* message) {
  return sim::Unsupported(message);
}
static_assert(std::is_same_v<decltype(&rdx_readopencard4428_local), decltype(api::ReaderApi::rdx_readopencard4428_local)>);

FALLBACK int rdx_writeopencard4428_local(int /*address*/, int /*length*/, const char* /*hex*/, char* /*text*/, char* message) {
  return sim::Unsupported(message);
}
static_assert(std::is_same_v<decltype(&rdx_writeopencard4428_local), decltype(api::ReaderApi::rdx_writeopencard4428_local)>);

FALLBACK int rdx_checkpasswordopencard4428_local(const unsigned char* /*password*/, char* /*text*/, char* message) {
  return sim::Unsupported(message);
}
static_assert(std::is_same_v<decltype(&rdx_checkpasswordopencard4428_local), decltype(api::ReaderApi::rdx_checkpasswordopencard4428_local)>);

FALLBACK int rdx_changepasswordopencard4428_local(const unsigned char* /*oldPassword*/, const unsigned char* /*newPassword*/, char* /*text*/, char* message) {
  return sim::Unsupported(message);
}
static_assert(std::is_same_v<decltype(&rdx_changepasswordopencard4428_local), decltype(api::ReaderApi::rdx_changepasswordopencard4428_local)>);

FALLBACK int rdx_errorcountopencard4428_local(int* /*count*/, char* /*text*/, char* message) {
  return sim::Unsupported(message);
}
static_assert(std::is_same_v<decltype(&rdx_errorcountopencard4428_local), decltype(api::ReaderApi::rdx_errorcountopencard4428_local)>);

FALLBACK int rdx_readopencard4442_local(int /*address*/, int /*length*/, unsigned char* /*data*/, char* /*text*/, char* message) {
  return sim::Unsupported(message);
}
static_assert(std::is_same_v<decltype(&rdx_readopencard4442_local), decltype(api::ReaderApi::rdx_readopencard4442_local)>);

FALLBACK int rdx_writeopencard4442_local(int /*address*/, int /*length*/, const char* /*hex*/, char* /*text*/, char* message) {
  return sim::Unsupported(message);
}
static_assert(std::is_same_v<decltype(&rdx_writeopencard4442_local), decltype(api::ReaderApi::rdx_writeopencard4442_local)>);

FALLBACK int rdx_checkpasswordopencard4442_local(const unsigned char* /*password*/, char* /*text*/, char* message) {
  return sim::Unsupported(message);
}
static_assert(std::is_same_v<decltype(&rdx_checkpasswordopencard4442_local), decltype(api::ReaderApi::rdx_checkpasswordopencard4442_local)>);

FALLBACK int rdx_changepasswordopencard4442_local(const unsigned char* /*oldPassword*/, const unsigned char* /*newPassword*/, char* /*text*/, char* message) {
  return sim::Unsupported(message);
}
static_assert(std::is_same_v<decltype(&rdx_changepasswordopencard4442_local), decltype(api::ReaderApi::rdx_changepasswordopencard4442_local)>);

FALLBACK int rdx_errorcountopencard4442_local(int* /*count*/, char* /*text*/, char* message) {
  return sim::Unsupported(message);
}
static_assert(std::is_same_v<decltype(&rdx_errorcountopencard4442_local), decltype(api::ReaderApi::rdx_errorcountopencard4442_local)>);

FALLBACK int rdx_ECard_AutoReadTime(int /*intervalMs*/, char* error) {
  return sim::Unsupported(error);
}
static_assert(std::is_same_v<decltype(&rdx_ECard_AutoReadTime), decltype(api::ReaderApi::rdx_ECard_AutoReadTime)>);

FALLBACK int rdx_ReadCardBas(const char* /*region*/, const char* /*site*/, const char* /*organisation*/, const char* /*key*/, char* /*identifier*/, char* /*cardType*/, char* /*version*/, char* /*issuer*/, char* /*issueDate*/, char* /*validity*/, char* /*cardNo*/, char* /*certNo*/, char* /*name*/, char* /*sex*/, char* /*nation*/, char* /*birthRegion*/, char* /*birthday*/, char* error) {
  return sim::Unsupported(error);
}
static_assert(std::is_same_v<decltype(&rdx_ReadCardBas), decltype(api::ReaderApi::rdx_ReadCardBas)>);

FALLBACK int rdx_GetBindInfo(char* /*info*/, char* error) {
  return sim::Unsupported(error);
}
static_assert(std::is_same_v<decltype(&rdx_GetBindInfo), decltype(api::ReaderApi::rdx_GetBindInfo)>);

FALLBACK int rdx_GetPSAMVersion(int* /*generation*/, char* error) {
  return sim::Unsupported(error);
}
static_assert(std::is_same_v<decltype(&rdx_GetPSAMVersion), decltype(api::ReaderApi::rdx_GetPSAMVersion)>);

FALLBACK int rdx_opencard(const char* /*city*/, const char* /*site*/, const char* /*extra*/, char* error) {
  return sim::Unsupported(error);
}
static_assert(std::is_same_v<decltype(&rdx_opencard), decltype(api::ReaderApi::rdx_opencard)>);

FALLBACK int rdx_readopeninitcardno(const char* /*city*/, const char* /*site*/, const char* /*extra*/, char* /*cardNo*/, char* /*cardType*/, char* error) {
  return sim::Unsupported(error);
}
static_assert(std::is_same_v<decltype(&rdx_readopeninitcardno), decltype(api::ReaderApi::rdx_readopeninitcardno)>);

FALLBACK int rdx_readopencardno(const char* /*city*/, const char* /*site*/, const char* /*extra*/, char* /*cardNo*/, char* /*cardType*/, char* error) {
  return sim::Unsupported(error);
}
static_assert(std::is_same_v<decltype(&rdx_readopencardno), decltype(api::ReaderApi::rdx_readopencardno)>);

FALLBACK int rdx_readopencardinfo(const char* /*city*/, const char* /*site*/, const char* /*extra*/, char* /*issuer*/, char* /*issueDate*/, char* /*cardType*/, char* /*cardNo*/, char* /*certType*/, char* /*certNo*/, char* /*name*/, char* /*sex*/, char* /*birthday*/, char* /*address*/, char* /*phone*/, char* error) {
  return sim::Unsupported(error);
}
static_assert(std::is_same_v<decltype(&rdx_readopencardinfo), decltype(api::ReaderApi::rdx_readopencardinfo)>);

FALLBACK int rdx_writeopentemp(const char* /*city*/, const char* /*site*/, const char* /*extra*/, const char* /*issueDate*/, const char* /*cardNo*/, const char* /*certType*/, const char* /*certNo*/, const char* /*name*/, const char* /*sex*/, const char* /*birthday*/, const char* /*address*/, const char* /*phone*/, char* error) {
  return sim::Unsupported(error);
}
static_assert(std::is_same_v<decltype(&rdx_writeopentemp), decltype(api::ReaderApi::rdx_writeopentemp)>);

FALLBACK int rdx_writeopenformal(const char* /*city*/, const char* /*site*/, const char* /*extra*/, const char* /*issueDate*/, const char* /*cardNo*/, const char* /*certType*/, const char* /*certNo*/, const char* /*name*/, const char* /*sex*/, const char* /*birthday*/, const char* /*address*/, const char* /*phone*/, char* error) {
  return sim::Unsupported(error);
}
static_assert(std::is_same_v<decltype(&rdx_writeopenformal), decltype(api::ReaderApi::rdx_writeopenformal)>);

FALLBACK int rdx_changeopenformal(const char* /*city*/, const char* /*site*/, const char* /*extra*/, const char* /*cardNo*/, const char* /*sex*/, const char* /*birthday*/, const char* /*address*/, const char* /*phone*/, char* error) {
  return sim::Unsupported(error);
}
static_assert(std::is_same_v<decltype(&rdx_changeopenformal), decltype(api::ReaderApi::rdx_changeopenformal)>);
