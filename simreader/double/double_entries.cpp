// Every entry of the four maker libraries as a recording export. Each library module is
// linked from this file with a version script that exports only its own entries.
// Widths are those the calling operations promise; 0 means the caller states none.
#include "readerapi/reader_api.h"
#include "simreader/double/double_control.h"

#include <type_traits>

using namespace readerdouble;
namespace api = readerdemo;

// extern "C" keeps the names unmangled, so a loader that looks them up by name finds the exact
// entry names. Default visibility keeps them exported even when other symbols are hidden.
#define EXPORT extern "C" __attribute__((visibility("default")))

// Width 0 makes the recorded text empty. Only offset, length and whether data was null are
// captured, not the bytes written.
EXPORT int IC_Write_4442(int offset, int length, const unsigned char* data) {
  return Dispatch("QMTICCard.dll", "IC_Write_4442", {Int("offset", offset), Int("length", length), BytesIn("data", data, 0)});
}
// Each static_assert compares the export's function pointer type with the matching ReaderApi
// member. A parameter or return type that drifts from the loader's table therefore fails the build
// rather than misbehaving at run time.
static_assert(std::is_same_v<decltype(&IC_Write_4442), decltype(api::ReaderApi::IC_Write_4442)>);

// BytesOut with width 0 is skipped by FillOutputs, and SetBytes copies nothing into it. A
// behaviour that must return card bytes has to write through the recorded pointer itself, bounded
// by the length argument.
EXPORT int IC_Read_4442(int offset, int length, unsigned char* data) {
  return Dispatch("QMTICCard.dll", "IC_Read_4442", {Int("offset", offset), Int("length", length), BytesOut("data", data, 0)});
}
static_assert(std::is_same_v<decltype(&IC_Read_4442), decltype(api::ReaderApi::IC_Read_4442)>);

// IntOut records in value whatever int the caller left behind the pointer before the behaviour
// runs. SetInt then writes the count, and with a null pointer SetInt does nothing.
EXPORT int IC_ErrorCount_4442(int* count) {
  return Dispatch("QMTICCard.dll", "IC_ErrorCount_4442", {IntOut("count", count)});
}
static_assert(std::is_same_v<decltype(&IC_ErrorCount_4442), decltype(api::ReaderApi::IC_ErrorCount_4442)>);

// Both passwords are copied as exactly three bytes into text, so a test can compare them byte for
// byte. A caller buffer shorter than three bytes is read past here, which AddressSanitizer
// reports.
EXPORT int IC_ChangePassword_4442(const unsigned char* oldPassword, const unsigned char* newPassword) {
  return Dispatch("QMTICCard.dll", "IC_ChangePassword_4442", {BytesIn("oldPassword", oldPassword, 3), BytesIn("newPassword", newPassword, 3)});
}
static_assert(std::is_same_v<decltype(&IC_ChangePassword_4442), decltype(api::ReaderApi::IC_ChangePassword_4442)>);

// One three-byte password goes in and nothing is written back, so the behaviour's return value is
// the whole answer.
EXPORT int IC_CheckPassword_4442(const unsigned char* password) {
  return Dispatch("QMTICCard.dll", "IC_CheckPassword_4442", {BytesIn("password", password, 3)});
}
static_assert(std::is_same_v<decltype(&IC_CheckPassword_4442), decltype(api::ReaderApi::IC_CheckPassword_4442)>);

// The 4428 entries mirror the 4442 ones argument for argument under the same library name. Only
// the recorded entry name differs, so tests tell them apart by entry.
EXPORT int IC_Write_4428(int offset, int length, const unsigned char* data) {
  return Dispatch("QMTICCard.dll", "IC_Write_4428", {Int("offset", offset), Int("length", length), BytesIn("data", data, 0)});
}
static_assert(std::is_same_v<decltype(&IC_Write_4428), decltype(api::ReaderApi::IC_Write_4428)>);

EXPORT int IC_Read_4428(int offset, int length, unsigned char* data) {
  return Dispatch("QMTICCard.dll", "IC_Read_4428", {Int("offset", offset), Int("length", length), BytesOut("data", data, 0)});
}
static_assert(std::is_same_v<decltype(&IC_Read_4428), decltype(api::ReaderApi::IC_Read_4428)>);

EXPORT int IC_ErrorCount_4428(int* count) {
  return Dispatch("QMTICCard.dll", "IC_ErrorCount_4428", {IntOut("count", count)});
}
static_assert(std::is_same_v<decltype(&IC_ErrorCount_4428), decltype(api::ReaderApi::IC_ErrorCount_4428)>);

EXPORT int IC_ChangePassword_4428(const unsigned char* oldPassword, const unsigned char* newPassword) {
  return Dispatch("QMTICCard.dll", "IC_ChangePassword_4428", {BytesIn("oldPassword", oldPassword, 3), BytesIn("newPassword", newPassword, 3)});
}
static_assert(std::is_same_v<decltype(&IC_ChangePassword_4428), decltype(api::ReaderApi::IC_ChangePassword_4428)>);

EXPORT int IC_CheckPassword_4428(const unsigned char* password) {
  return Dispatch("QMTICCard.dll", "IC_CheckPassword_4428", {BytesIn("password", password, 3)});
}
static_assert(std::is_same_v<decltype(&IC_CheckPassword_4428), decltype(api::ReaderApi::IC_CheckPassword_4428)>);

// An empty argument list still appends a Call, so CalledEntries shows each call to this entry.
EXPORT int IC_GetClassName() {
  return Dispatch("QMTICCard.dll", "IC_GetClassName", {});
}
static_assert(std::is_same_v<decltype(&IC_GetClassName), decltype(api::ReaderApi::IC_GetClassName)>);

// With FillOutputs on, all 1024 message bytes become 'x' without a terminator. A behaviour that
// calls SetOut puts a zero back within the first 1024 bytes.
EXPORT int IC_GetErrorMessage(int code, char* message) {
  return Dispatch("QMTICCard.dll", "IC_GetErrorMessage", {Int("code", code), Out("message", message, 1024)});
}
static_assert(std::is_same_v<decltype(&IC_GetErrorMessage), decltype(api::ReaderApi::IC_GetErrorMessage)>);

EXPORT int KB_BeginInput(int length) {
  return Dispatch("QMTICCard.dll", "KB_BeginInput", {Int("length", length)});
}
static_assert(std::is_same_v<decltype(&KB_BeginInput), decltype(api::ReaderApi::KB_BeginInput)>);

// pin and prompt are both 100 wide, so SetOut keeps at most 99 bytes of each. A 120-digit pin set
// by a test arrives as its first 99 digits.
EXPORT int KB_GetExtendedInput(char* pin, char* prompt) {
  return Dispatch("QMTICCard.dll", "KB_GetExtendedInput", {Out("pin", pin, 100), Out("prompt", prompt, 100)});
}
static_assert(std::is_same_v<decltype(&KB_GetExtendedInput), decltype(api::ReaderApi::KB_GetExtendedInput)>);

// Twelve input texts are copied by value at the call, plus one 1024-wide error buffer. A null text
// differs from an empty one only in its null flag.
EXPORT int QMT_writeTempCard_4428(const char* city, const char* site, const char* extra, const char* issueDate, const char* cardNo, const char* certType, const char* certNo, const char* name, const char* sex, const char* birthday, const char* address, const char* phone, char* error) {
  return Dispatch("divizuvIzor.dll", "QMT_writeTempCard_4428", {Text("city", city), Text("site", site), Text("extra", extra), Text("issueDate", issueDate), Text("cardNo", cardNo), Text("certType", certType), Text("certNo", certNo), Text("name", name), Text("sex", sex), Text("birthday", birthday), Text("address", address), Text("phone", phone), Out("error", error, 1024)});
}
static_assert(std::is_same_v<decltype(&QMT_writeTempCard_4428), decltype(api::ReaderApi::QMT_writeTempCard_4428)>);

// warning and error are separate buffers. A behaviour can set one and leave the other, which under
// FillOutputs stays all 'x'.
EXPORT int rdx_closedevice(char* warning, char* error) {
  return Dispatch("fzrdxclient.dll", "rdx_closedevice", {Out("warning", warning, 1024), Out("error", error, 1024)});
}
static_assert(std::is_same_v<decltype(&rdx_closedevice), decltype(api::ReaderApi::rdx_closedevice)>);

// a, b and c are recorded as passed. region is copied into the record, so the record stays valid
// after the caller frees its string.
EXPORT int rdx_opendevice(int a, int b, int c, const char* region, char* warning, char* error) {
  return Dispatch("fzrdxclient.dll", "rdx_opendevice", {Int("a", a), Int("b", b), Int("c", c), Text("region", region), Out("warning", warning, 1024), Out("error", error, 1024)});
}
static_assert(std::is_same_v<decltype(&rdx_opendevice), decltype(api::ReaderApi::rdx_opendevice)>);

// cardType comes before cardNo here, unlike rdx_readopencardno further down. Tests look arguments
// up by name, so the order concerns only the caller's positions. With width 3, SetOut("cardType",
// "abcd") writes "ab" and a zero.
EXPORT int rdx_readopencardno_local(const char* region, const char* site, const char* extra, char* cardType, char* cardNo, char* warning, char* error) {
  return Dispatch("fzrdxclient.dll", "rdx_readopencardno_local", {Text("region", region), Text("site", site), Text("extra", extra), Out("cardType", cardType, 3), Out("cardNo", cardNo, 20), Out("warning", warning, 1024), Out("error", error, 1024)});
}
static_assert(std::is_same_v<decltype(&rdx_readopencardno_local), decltype(api::ReaderApi::rdx_readopencardno_local)>);

// The fourteen outputs have fixed widths. birthday at 9 takes an eight-digit date plus its
// terminator exactly, and name at 51 holds 50 bytes, which is 25 double-byte GBK characters.
EXPORT int rdx_readopencardinfo_local(const char* region, const char* site, const char* extra, char* issuer, char* issueDate, char* cardType, char* cardNo, char* certType, char* certNo, char* name, char* sex, char* birthday, char* company, char* address, char* phone, char* warning, char* error) {
  return Dispatch("fzrdxclient.dll", "rdx_readopencardinfo_local", {Text("region", region), Text("site", site), Text("extra", extra), Out("issuer", issuer, 25), Out("issueDate", issueDate, 24), Out("cardType", cardType, 3), Out("cardNo", cardNo, 20), Out("certType", certType, 3), Out("certNo", certNo, 20), Out("name", name, 51), Out("sex", sex, 3), Out("birthday", birthday, 9), Out("company", company, 70), Out("address", address, 80), Out("phone", phone, 20), Out("warning", warning, 1024), Out("error", error, 1024)});
}
static_assert(std::is_same_v<decltype(&rdx_readopencardinfo_local), decltype(api::ReaderApi::rdx_readopencardinfo_local)>);

// code is only 5 wide, so at most four bytes survive SetOut and the fifth is the terminator.
EXPORT int rdx_GetCityopen(char* code, char* error) {
  return Dispatch("fzrdxclient.dll", "rdx_GetCityopen", {Out("code", code, 5), Out("error", error, 1024)});
}
static_assert(std::is_same_v<decltype(&rdx_GetCityopen), decltype(api::ReaderApi::rdx_GetCityopen)>);

// code's width is the fixed 256 of the contract, not the size argument, which is only recorded.
// length is an IntOut that a behaviour sets with SetInt.
EXPORT int rdx_ReadECard(int timeoutSeconds, int size, char* code, int* length, char* error) {
  return Dispatch("fzrdxclient.dll", "rdx_ReadECard", {Int("timeoutSeconds", timeoutSeconds), Int("size", size), Out("code", code, 256), IntOut("length", length), Out("error", error, 1024)});
}
static_assert(std::is_same_v<decltype(&rdx_ReadECard), decltype(api::ReaderApi::rdx_ReadECard)>);

// Only the mode and an error buffer are involved, so the return value carries the outcome.
EXPORT int rdx_SetECardAutoRead(int mode, char* error) {
  return Dispatch("fzrdxclient.dll", "rdx_SetECardAutoRead", {Int("mode", mode), Out("error", error, 1024)});
}
static_assert(std::is_same_v<decltype(&rdx_SetECardAutoRead), decltype(api::ReaderApi::rdx_SetECardAutoRead)>);

// kind is 4 wide and keeps three bytes, while text and error are 1024 each. folder is an input
// text copied at the call.
EXPORT int rdx_IDCard_Read_New2018(const char* folder, char* kind, char* text, char* error) {
  return Dispatch("fzrdxclient.dll", "rdx_IDCard_Read_New2018", {Text("folder", folder), Out("kind", kind, 4), Out("text", text, 1024), Out("error", error, 1024)});
}
static_assert(std::is_same_v<decltype(&rdx_IDCard_Read_New2018), decltype(api::ReaderApi::rdx_IDCard_Read_New2018)>);

// cardNo is 80 wide here, wider than the 20 of the card-number entries, so SetOut keeps up to 79
// bytes.
EXPORT int rdx_GetBankCardNo(char* cardNo, char* error) {
  return Dispatch("fzrdxclient.dll", "rdx_GetBankCardNo", {Out("cardNo", cardNo, 80), Out("error", error, 1024)});
}
static_assert(std::is_same_v<decltype(&rdx_GetBankCardNo), decltype(api::ReaderApi::rdx_GetBankCardNo)>);

// The ByteOut lengths have width 1 but are not Out or BytesOut, so FillOutputs leaves them with
// the caller's value, which is also recorded. SetInt stores only the low byte: 300 becomes 44.
// track2 keeps 99 bytes and track3 keeps 127.
EXPORT int rdx_readmagicopencard_local(const char* region, const char* site, const char* extra, int timeoutSeconds, char* track2, unsigned char* length2, char* track3, unsigned char* length3, char* warning, char* error) {
  return Dispatch("fzrdxclient.dll", "rdx_readmagicopencard_local", {Text("region", region), Text("site", site), Text("extra", extra), Int("timeoutSeconds", timeoutSeconds), Out("track2", track2, 100), ByteOut("length2", length2), Out("track3", track3, 128), ByteOut("length3", length3), Out("warning", warning, 1024), Out("error", error, 1024)});
}
static_assert(std::is_same_v<decltype(&rdx_readmagicopencard_local), decltype(api::ReaderApi::rdx_readmagicopencard_local)>);

// timeoutSeconds arrives as unsigned char and is widened into the Int record, so it reads 0 to
// 255. A caller's 300 is already 44 when it reaches this entry.
EXPORT int rdx_KeyBoard_InputKey(unsigned char timeoutSeconds, int mode, char* data, int* length, char* error) {
  return Dispatch("fzrdxclient.dll", "rdx_KeyBoard_InputKey", {Int("timeoutSeconds", timeoutSeconds), Int("mode", mode), Out("data", data, 100), IntOut("length", length), Out("error", error, 1024)});
}
static_assert(std::is_same_v<decltype(&rdx_KeyBoard_InputKey), decltype(api::ReaderApi::rdx_KeyBoard_InputKey)>);

// This entry and the three key-entry variants after it share this argument list and these widths
// exactly. Only the entry name distinguishes them in Calls and in the behaviour map.
EXPORT int rdx_KeyBoard_InputKeyAgain(unsigned char timeoutSeconds, int mode, char* data, int* length, char* error) {
  return Dispatch("fzrdxclient.dll", "rdx_KeyBoard_InputKeyAgain", {Int("timeoutSeconds", timeoutSeconds), Int("mode", mode), Out("data", data, 100), IntOut("length", length), Out("error", error, 1024)});
}
static_assert(std::is_same_v<decltype(&rdx_KeyBoard_InputKeyAgain), decltype(api::ReaderApi::rdx_KeyBoard_InputKeyAgain)>);

EXPORT int rdx_KeyBoard_InputOldKey(unsigned char timeoutSeconds, int mode, char* data, int* length, char* error) {
  return Dispatch("fzrdxclient.dll", "rdx_KeyBoard_InputOldKey", {Int("timeoutSeconds", timeoutSeconds), Int("mode", mode), Out("data", data, 100), IntOut("length", length), Out("error", error, 1024)});
}
static_assert(std::is_same_v<decltype(&rdx_KeyBoard_InputOldKey), decltype(api::ReaderApi::rdx_KeyBoard_InputOldKey)>);

EXPORT int rdx_KeyBoard_InputNewKey(unsigned char timeoutSeconds, int mode, char* data, int* length, char* error) {
  return Dispatch("fzrdxclient.dll", "rdx_KeyBoard_InputNewKey", {Int("timeoutSeconds", timeoutSeconds), Int("mode", mode), Out("data", data, 100), IntOut("length", length), Out("error", error, 1024)});
}
static_assert(std::is_same_v<decltype(&rdx_KeyBoard_InputNewKey), decltype(api::ReaderApi::rdx_KeyBoard_InputNewKey)>);

EXPORT int rdx_KeyBoard_InputKeyAgain2(unsigned char timeoutSeconds, int mode, char* data, int* length, char* error) {
  return Dispatch("fzrdxclient.dll", "rdx_KeyBoard_InputKeyAgain2", {Int("timeoutSeconds", timeoutSeconds), Int("mode", mode), Out("data", data, 100), IntOut("length", length), Out("error", error, 1024)});
}
static_assert(std::is_same_v<decltype(&rdx_KeyBoard_InputKeyAgain2), decltype(api::ReaderApi::rdx_KeyBoard_InputKeyAgain2)>);

// info is the sole argument: a 1024-wide output with no separate error buffer.
EXPORT int rdx_KeyBoard_ModifySucess(char* info) {
  return Dispatch("fzrdxclient.dll", "rdx_KeyBoard_ModifySucess", {Out("info", info, 1024)});
}
static_assert(std::is_same_v<decltype(&rdx_KeyBoard_ModifySucess), decltype(api::ReaderApi::rdx_KeyBoard_ModifySucess)>);

// cardNo is 64 wide here, so up to 63 bytes come through SetOut.
EXPORT int rdx_MagicBankCard_ReadNo(int timeoutSeconds, char* cardNo, char* error) {
  return Dispatch("fzrdxclient.dll", "rdx_MagicBankCard_ReadNo", {Int("timeoutSeconds", timeoutSeconds), Out("cardNo", cardNo, 64), Out("error", error, 1024)});
}
static_assert(std::is_same_v<decltype(&rdx_MagicBankCard_ReadNo), decltype(api::ReaderApi::rdx_MagicBankCard_ReadNo)>);

// There are three track buffers, 80, 100 and 128 wide, each with its own ByteOut length. A test
// sets a track with SetOut and its length with SetInt separately, because nothing ties one to the
// other.
EXPORT int rdx_readmagicextendopencard_local(const char* region, const char* site, const char* extra, int timeoutSeconds, char* track1, unsigned char* length1, char* track2, unsigned char* length2, char* track3, unsigned char* length3, char* warning, char* error) {
  return Dispatch("fzrdxclient.dll", "rdx_readmagicextendopencard_local", {Text("region", region), Text("site", site), Text("extra", extra), Int("timeoutSeconds", timeoutSeconds), Out("track1", track1, 80), ByteOut("length1", length1), Out("track2", track2, 100), ByteOut("length2", length2), Out("track3", track3, 128), ByteOut("length3", length3), Out("warning", warning, 1024), Out("error", error, 1024)});
}
static_assert(std::is_same_v<decltype(&rdx_readmagicextendopencard_local), decltype(api::ReaderApi::rdx_readmagicextendopencard_local)>);

// identifier is 50 wide, while cardType and cardNo keep the 3 and 20 of the other card-number
// entries.
EXPORT int rdx_readopencardidentifier_local(const char* region, const char* site, const char* extra, char* cardType, char* cardNo, char* identifier, char* warning, char* error) {
  return Dispatch("fzrdxclient.dll", "rdx_readopencardidentifier_local", {Text("region", region), Text("site", site), Text("extra", extra), Out("cardType", cardType, 3), Out("cardNo", cardNo, 20), Out("identifier", identifier, 50), Out("warning", warning, 1024), Out("error", error, 1024)});
}
static_assert(std::is_same_v<decltype(&rdx_readopencardidentifier_local), decltype(api::ReaderApi::rdx_readopencardidentifier_local)>);

// There is no warning buffer here, unlike rdx_readopencardinfo_local, so asking this Call for
// "warning" throws out_of_range. nation is 10 wide, validity 50, and reset and identifier 100
// each.
EXPORT int rdx_readopencardbasinfo_local(const char* region, const char* site, const char* extra, char* reset, char* identifier, char* issuer, char* issueDate, char* validity, char* cardType, char* cardNo, char* certType, char* certNo, char* name, char* sex, char* nation, char* birthday, char* company, char* address, char* phone, char* error) {
  return Dispatch("fzrdxclient.dll", "rdx_readopencardbasinfo_local", {Text("region", region), Text("site", site), Text("extra", extra), Out("reset", reset, 100), Out("identifier", identifier, 100), Out("issuer", issuer, 25), Out("issueDate", issueDate, 24), Out("validity", validity, 50), Out("cardType", cardType, 3), Out("cardNo", cardNo, 20), Out("certType", certType, 3), Out("certNo", certNo, 20), Out("name", name, 51), Out("sex", sex, 3), Out("nation", nation, 10), Out("birthday", birthday, 9), Out("company", company, 70), Out("address", address, 80), Out("phone", phone, 20), Out("error", error, 1024)});
}
static_assert(std::is_same_v<decltype(&rdx_readopencardbasinfo_local), decltype(api::ReaderApi::rdx_readopencardbasinfo_local)>);

// pin is only 10 wide, so SetOut keeps nine bytes. length is the requested input length, recorded
// as an Int; it does not change that width.
EXPORT int rdx_readopenpinpad_local(const char* region, const char* site, const char* extra, int length, char* pin, char* text, char* error) {
  return Dispatch("fzrdxclient.dll", "rdx_readopenpinpad_local", {Text("region", region), Text("site", site), Text("extra", extra), Int("length", length), Out("pin", pin, 10), Out("text", text, 1024), Out("error", error, 1024)});
}
static_assert(std::is_same_v<decltype(&rdx_readopenpinpad_local), decltype(api::ReaderApi::rdx_readopenpinpad_local)>);

// nation is 5 wide here, so four bytes fit, against 10 in the card reads. name, sex, birthday,
// address, certNo, company and issueDate keep the widths they have in rdx_readopencardinfo_local.
EXPORT int QMT_ReadopenIDcard(const char* folder, char* name, char* sex, char* nation, char* birthday, char* address, char* certNo, char* company, char* issueDate, char* error) {
  return Dispatch("fzrdxclient.dll", "QMT_ReadopenIDcard", {Text("folder", folder), Out("name", name, 51), Out("sex", sex, 3), Out("nation", nation, 5), Out("birthday", birthday, 9), Out("address", address, 80), Out("certNo", certNo, 20), Out("company", company, 70), Out("issueDate", issueDate, 24), Out("error", error, 1024)});
}
static_assert(std::is_same_v<decltype(&QMT_ReadopenIDcard), decltype(api::ReaderApi::QMT_ReadopenIDcard)>);

// data is a 1025-byte BytesOut. Under FillOutputs all 1025 bytes are set to 0xAB, and SetBytes
// copies at most 1025, dropping any excess without error.
EXPORT int rdx_readopencard4428_local(int address, int length, unsigned char* data, char* text, char* message) {
  return Dispatch("fzrdxclient.dll", "rdx_readopencard4428_local", {Int("address", address), Int("length", length), BytesOut("data", data, 1025), Out("text", text, 1024), Out("message", message, 1024)});
}
static_assert(std::is_same_v<decltype(&rdx_readopencard4428_local), decltype(api::ReaderApi::rdx_readopencard4428_local)>);

// hex is a Text, so only the bytes up to its terminator are recorded. length is a separate Int,
// and nothing here checks it against the text.
EXPORT int rdx_writeopencard4428_local(int address, int length, const char* hex, char* text, char* message) {
  return Dispatch("fzrdxclient.dll", "rdx_writeopencard4428_local", {Int("address", address), Int("length", length), Text("hex", hex), Out("text", text, 1024), Out("message", message, 1024)});
}
static_assert(std::is_same_v<decltype(&rdx_writeopencard4428_local), decltype(api::ReaderApi::rdx_writeopencard4428_local)>);

// The password is copied as seven bytes here, against three for the direct-card password entries
// above.
EXPORT int rdx_checkpasswordopencard4428_local(const unsigned char* password, char* text, char* message) {
  return Dispatch("fzrdxclient.dll", "rdx_checkpasswordopencard4428_local", {BytesIn("password", password, 7), Out("text", text, 1024), Out("message", message, 1024)});
}
static_assert(std::is_same_v<decltype(&rdx_checkpasswordopencard4428_local), decltype(api::ReaderApi::rdx_checkpasswordopencard4428_local)>);

EXPORT int rdx_changepasswordopencard4428_local(const unsigned char* oldPassword, const unsigned char* newPassword, char* text, char* message) {
  return Dispatch("fzrdxclient.dll", "rdx_changepasswordopencard4428_local", {BytesIn("oldPassword", oldPassword, 7), BytesIn("newPassword", newPassword, 7), Out("text", text, 1024), Out("message", message, 1024)});
}
static_assert(std::is_same_v<decltype(&rdx_changepasswordopencard4428_local), decltype(api::ReaderApi::rdx_changepasswordopencard4428_local)>);

// count is an IntOut whose prior value is recorded. text and message are 1024-wide reports like
// those of the other 4428 entries of this library.
EXPORT int rdx_errorcountopencard4428_local(int* count, char* text, char* message) {
  return Dispatch("fzrdxclient.dll", "rdx_errorcountopencard4428_local", {IntOut("count", count), Out("text", text, 1024), Out("message", message, 1024)});
}
static_assert(std::is_same_v<decltype(&rdx_errorcountopencard4428_local), decltype(api::ReaderApi::rdx_errorcountopencard4428_local)>);

// The 4442 read takes a 256-byte data buffer, against 1025 for the 4428 read, so both SetBytes and
// FillOutputs stop at 256.
EXPORT int rdx_readopencard4442_local(int address, int length, unsigned char* data, char* text, char* message) {
  return Dispatch("fzrdxclient.dll", "rdx_readopencard4442_local", {Int("address", address), Int("length", length), BytesOut("data", data, 256), Out("text", text, 1024), Out("message", message, 1024)});
}
static_assert(std::is_same_v<decltype(&rdx_readopencard4442_local), decltype(api::ReaderApi::rdx_readopencard4442_local)>);

// This write records the same shape as its 4428 counterpart: addresses and length as Ints and the
// hex string as text.
EXPORT int rdx_writeopencard4442_local(int address, int length, const char* hex, char* text, char* message) {
  return Dispatch("fzrdxclient.dll", "rdx_writeopencard4442_local", {Int("address", address), Int("length", length), Text("hex", hex), Out("text", text, 1024), Out("message", message, 1024)});
}
static_assert(std::is_same_v<decltype(&rdx_writeopencard4442_local), decltype(api::ReaderApi::rdx_writeopencard4442_local)>);

EXPORT int rdx_checkpasswordopencard4442_local(const unsigned char* password, char* text, char* message) {
  return Dispatch("fzrdxclient.dll", "rdx_checkpasswordopencard4442_local", {BytesIn("password", password, 7), Out("text", text, 1024), Out("message", message, 1024)});
}
static_assert(std::is_same_v<decltype(&rdx_checkpasswordopencard4442_local), decltype(api::ReaderApi::rdx_checkpasswordopencard4442_local)>);

EXPORT int rdx_changepasswordopencard4442_local(const unsigned char* oldPassword, const unsigned char* newPassword, char* text, char* message) {
  return Dispatch("fzrdxclient.dll", "rdx_changepasswordopencard4442_local", {BytesIn("oldPassword", oldPassword, 7), BytesIn("newPassword", newPassword, 7), Out("text", text, 1024), Out("message", message, 1024)});
}
static_assert(std::is_same_v<decltype(&rdx_changepasswordopencard4442_local), decltype(api::ReaderApi::rdx_changepasswordopencard4442_local)>);

// The retry count follows the same IntOut pattern as the 4428 error count, under its own entry
// name.
EXPORT int rdx_errorcountopencard4442_local(int* count, char* text, char* message) {
  return Dispatch("fzrdxclient.dll", "rdx_errorcountopencard4442_local", {IntOut("count", count), Out("text", text, 1024), Out("message", message, 1024)});
}
static_assert(std::is_same_v<decltype(&rdx_errorcountopencard4442_local), decltype(api::ReaderApi::rdx_errorcountopencard4442_local)>);

// The interval is only recorded; Dispatch neither waits nor repeats, so any timing belongs to the
// behaviour.
EXPORT int rdx_ECard_AutoReadTime(int intervalMs, char* error) {
  return Dispatch("fzrdxclient.dll", "rdx_ECard_AutoReadTime", {Int("intervalMs", intervalMs), Out("error", error, 1024)});
}
static_assert(std::is_same_v<decltype(&rdx_ECard_AutoReadTime), decltype(api::ReaderApi::rdx_ECard_AutoReadTime)>);

// Four input texts and fourteen outputs. cardType and sex are 8 wide here, against 3 in the older
// entries, birthRegion is 16, and issuer is 32.
EXPORT int rdx_ReadCardBas(const char* region, const char* site, const char* organisation, const char* key, char* identifier, char* cardType, char* version, char* issuer, char* issueDate, char* validity, char* cardNo, char* certNo, char* name, char* sex, char* nation, char* birthRegion, char* birthday, char* error) {
  return Dispatch("fzrdxclient.dll", "rdx_ReadCardBas", {Text("region", region), Text("site", site), Text("organisation", organisation), Text("key", key), Out("identifier", identifier, 100), Out("cardType", cardType, 8), Out("version", version, 16), Out("issuer", issuer, 32), Out("issueDate", issueDate, 16), Out("validity", validity, 50), Out("cardNo", cardNo, 20), Out("certNo", certNo, 20), Out("name", name, 51), Out("sex", sex, 8), Out("nation", nation, 10), Out("birthRegion", birthRegion, 16), Out("birthday", birthday, 9), Out("error", error, 1024)});
}
static_assert(std::is_same_v<decltype(&rdx_ReadCardBas), decltype(api::ReaderApi::rdx_ReadCardBas)>);

// info and error are both 1024 wide, and either may be left unwritten by the behaviour.
EXPORT int rdx_GetBindInfo(char* info, char* error) {
  return Dispatch("fzrdxclient.dll", "rdx_GetBindInfo", {Out("info", info, 1024), Out("error", error, 1024)});
}
static_assert(std::is_same_v<decltype(&rdx_GetBindInfo), decltype(api::ReaderApi::rdx_GetBindInfo)>);

// generation is an IntOut: value holds the caller's previous int, and SetInt replaces it.
EXPORT int rdx_GetPSAMVersion(int* generation, char* error) {
  return Dispatch("fzrdxclient.dll", "rdx_GetPSAMVersion", {IntOut("generation", generation), Out("error", error, 1024)});
}
static_assert(std::is_same_v<decltype(&rdx_GetPSAMVersion), decltype(api::ReaderApi::rdx_GetPSAMVersion)>);

// The entries from here are recorded under another library name and take city where the others
// take region. Only the error buffer is written.
EXPORT int rdx_opencard(const char* city, const char* site, const char* extra, char* error) {
  return Dispatch("RDXClient.dll", "rdx_opencard", {Text("city", city), Text("site", site), Text("extra", extra), Out("error", error, 1024)});
}
static_assert(std::is_same_v<decltype(&rdx_opencard), decltype(api::ReaderApi::rdx_opencard)>);

// cardNo precedes cardType in this signature, with widths 20 and 3 as elsewhere.
EXPORT int rdx_readopeninitcardno(const char* city, const char* site, const char* extra, char* cardNo, char* cardType, char* error) {
  return Dispatch("RDXClient.dll", "rdx_readopeninitcardno", {Text("city", city), Text("site", site), Text("extra", extra), Out("cardNo", cardNo, 20), Out("cardType", cardType, 3), Out("error", error, 1024)});
}
static_assert(std::is_same_v<decltype(&rdx_readopeninitcardno), decltype(api::ReaderApi::rdx_readopeninitcardno)>);

// The arguments and widths are identical to rdx_readopeninitcardno; only the recorded entry name
// differs.
EXPORT int rdx_readopencardno(const char* city, const char* site, const char* extra, char* cardNo, char* cardType, char* error) {
  return Dispatch("RDXClient.dll", "rdx_readopencardno", {Text("city", city), Text("site", site), Text("extra", extra), Out("cardNo", cardNo, 20), Out("cardType", cardType, 3), Out("error", error, 1024)});
}
static_assert(std::is_same_v<decltype(&rdx_readopencardno), decltype(api::ReaderApi::rdx_readopencardno)>);

// This matches rdx_readopencardinfo_local without the company and warning buffers, and the
// remaining fields keep the same widths.
EXPORT int rdx_readopencardinfo(const char* city, const char* site, const char* extra, char* issuer, char* issueDate, char* cardType, char* cardNo, char* certType, char* certNo, char* name, char* sex, char* birthday, char* address, char* phone, char* error) {
  return Dispatch("RDXClient.dll", "rdx_readopencardinfo", {Text("city", city), Text("site", site), Text("extra", extra), Out("issuer", issuer, 25), Out("issueDate", issueDate, 24), Out("cardType", cardType, 3), Out("cardNo", cardNo, 20), Out("certType", certType, 3), Out("certNo", certNo, 20), Out("name", name, 51), Out("sex", sex, 3), Out("birthday", birthday, 9), Out("address", address, 80), Out("phone", phone, 20), Out("error", error, 1024)});
}
static_assert(std::is_same_v<decltype(&rdx_readopencardinfo), decltype(api::ReaderApi::rdx_readopencardinfo)>);

// The same twelve input texts and error buffer as QMT_writeTempCard_4428, recorded under a
// different library and entry name.
EXPORT int rdx_writeopentemp(const char* city, const char* site, const char* extra, const char* issueDate, const char* cardNo, const char* certType, const char* certNo, const char* name, const char* sex, const char* birthday, const char* address, const char* phone, char* error) {
  return Dispatch("RDXClient.dll", "rdx_writeopentemp", {Text("city", city), Text("site", site), Text("extra", extra), Text("issueDate", issueDate), Text("cardNo", cardNo), Text("certType", certType), Text("certNo", certNo), Text("name", name), Text("sex", sex), Text("birthday", birthday), Text("address", address), Text("phone", phone), Out("error", error, 1024)});
}
static_assert(std::is_same_v<decltype(&rdx_writeopentemp), decltype(api::ReaderApi::rdx_writeopentemp)>);

// This records the same list as rdx_writeopentemp, so tests tell the temporary write from the
// formal one only by entry name.
EXPORT int rdx_writeopenformal(const char* city, const char* site, const char* extra, const char* issueDate, const char* cardNo, const char* certType, const char* certNo, const char* name, const char* sex, const char* birthday, const char* address, const char* phone, char* error) {
  return Dispatch("RDXClient.dll", "rdx_writeopenformal", {Text("city", city), Text("site", site), Text("extra", extra), Text("issueDate", issueDate), Text("cardNo", cardNo), Text("certType", certType), Text("certNo", certNo), Text("name", name), Text("sex", sex), Text("birthday", birthday), Text("address", address), Text("phone", phone), Out("error", error, 1024)});
}
static_assert(std::is_same_v<decltype(&rdx_writeopenformal), decltype(api::ReaderApi::rdx_writeopenformal)>);

// There are only eight input texts, with no issueDate, certType, certNo or name, so asking this
// Call for "name" throws out_of_range.
EXPORT int rdx_changeopenformal(const char* city, const char* site, const char* extra, const char* cardNo, const char* sex, const char* birthday, const char* address, const char* phone, char* error) {
  return Dispatch("RDXClient.dll", "rdx_changeopenformal", {Text("city", city), Text("site", site), Text("extra", extra), Text("cardNo", cardNo), Text("sex", sex), Text("birthday", birthday), Text("address", address), Text("phone", phone), Out("error", error, 1024)});
}
static_assert(std::is_same_v<decltype(&rdx_changeopenformal), decltype(api::ReaderApi::rdx_changeopenformal)>);
