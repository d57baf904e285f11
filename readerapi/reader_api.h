/*
 * Declares one function type per reader library entry, grouped under the library that exports it,
 * plus one ordered list of the handles and entry pointers from which ReaderApi is generated.
 * Entries with the same argument list share a type through aliases: the 4428 card types are the
 * 4442 ones, rdx_writeopentemp and rdx_writeopenformal take QMT_writeTempCard_4428_t, the keyboard
 * re-entry entries take rdx_KeyBoard_InputKey_t, and each 4428/4442 pair of *opencard*_local
 * entries shares one rdx_*opencard_local_t type. A number in a comment after a buffer parameter is
 * the width that buffer must have.
 */
#pragma once
// The table of the reader maker's library entries. Every card operation calls the
// reader through one of these tables; BindReaderApi fills it (reader_binding.cpp).
//
// Conventions of every entry: 32-bit int result, 0 for success; text arguments are
// zero-terminated GBK; outputs are caller-owned, zero-filled buffers of the widths the
// calling operation states (warning and error texts 1024 bytes). The argument lists of
// entries the tool never calls are our own choice and documented in simreader/README.md.

namespace readerdemo {

using LibHandle = void*;

// ---- QMTICCard.dll --------------------------------------------------------------------
using IC_Write_4442_t = int(int offset, int length, const unsigned char* data);
using IC_Read_4442_t = int(int offset, int length, unsigned char* data);
using IC_ErrorCount_4442_t = int(int* count);
using IC_ChangePassword_4442_t = int(const unsigned char* oldPassword, const unsigned char* newPassword);
using IC_CheckPassword_4442_t = int(const unsigned char* password);
using IC_Write_4428_t = IC_Write_4442_t;
using IC_Read_4428_t = IC_Read_4442_t;
using IC_ErrorCount_4428_t = IC_ErrorCount_4442_t;
using IC_ChangePassword_4428_t = IC_ChangePassword_4442_t;
using IC_CheckPassword_4428_t = IC_CheckPassword_4442_t;
using IC_GetClassName_t = int();
using IC_GetErrorMessage_t = int(int code, char* message /*1024*/);
using KB_BeginInput_t = int(int length);
using KB_GetExtendedInput_t = int(char* pin /*100*/, char* prompt /*100*/);

// ---- divizuvIzor.dll ------------------------------------------------------------------
// Same list as rdx_writeopentemp.
using QMT_writeTempCard_4428_t = int(const char* city, const char* site, const char* extra,
                                     const char* issueDate, const char* cardNo, const char* certType,
                                     const char* certNo, const char* name, const char* sex,
                                     const char* birthday, const char* address, const char* phone,
                                     char* error);

// ---- fzrdxclient.dll ------------------------------------------------------------------
using rdx_closedevice_t = int(char* warning, char* error);
using rdx_opendevice_t = int(int a, int b, int c, const char* region, char* warning, char* error);
using rdx_readopencardno_local_t = int(const char* region, const char* site, const char* extra,
                                       char* cardType, char* cardNo, char* warning, char* error);
using rdx_readopencardinfo_local_t = int(const char* region, const char* site, const char* extra,
                                         char* issuer, char* issueDate, char* cardType, char* cardNo,
                                         char* certType, char* certNo, char* name, char* sex,
                                         char* birthday, char* company, char* address, char* phone,
                                         char* warning, char* error);
using rdx_GetCityopen_t = int(char* code /*5*/, char* error);
using rdx_ReadECard_t = int(int timeoutSeconds, int size, char* code /*size*/, int* length, char* error);
using rdx_SetECardAutoRead_t = int(int mode, char* error);
using rdx_IDCard_Read_New2018_t = int(const char* folder, char* kind /*4*/, char* text /*1024*/,
                                      char* error);
using rdx_GetBankCardNo_t = int(char* cardNo /*80*/, char* error);
using rdx_readmagicopencard_local_t = int(const char* region, const char* site, const char* extra,
                                          int timeoutSeconds, char* track2, unsigned char* length2,
                                          char* track3, unsigned char* length3, char* warning,
                                          char* error);
using rdx_KeyBoard_InputKey_t = int(unsigned char timeoutSeconds, int mode, char* data /*100*/,
                                    int* length, char* error);
using rdx_KeyBoard_InputKeyAgain_t = rdx_KeyBoard_InputKey_t;
using rdx_KeyBoard_InputOldKey_t = rdx_KeyBoard_InputKey_t;
using rdx_KeyBoard_InputNewKey_t = rdx_KeyBoard_InputKey_t;
using rdx_KeyBoard_InputKeyAgain2_t = rdx_KeyBoard_InputKey_t;
using rdx_KeyBoard_ModifySucess_t = int(char* info /*1024*/);
using rdx_MagicBankCard_ReadNo_t = int(int timeoutSeconds, char* cardNo /*64*/, char* error);
using rdx_readmagicextendopencard_local_t = int(const char* region, const char* site, const char* extra,
                                                int timeoutSeconds, char* track1, unsigned char* length1,
                                                char* track2, unsigned char* length2, char* track3,
                                                unsigned char* length3, char* warning, char* error);
using rdx_readopencardidentifier_local_t = int(const char* region, const char* site, const char* extra,
                                               char* cardType, char* cardNo, char* identifier /*50*/,
                                               char* warning, char* error);
using rdx_readopencardbasinfo_local_t = int(const char* region, const char* site, const char* extra,
                                            char* reset /*100*/, char* identifier /*100*/, char* issuer,
                                            char* issueDate, char* validity /*50*/, char* cardType,
                                            char* cardNo, char* certType, char* certNo, char* name,
                                            char* sex, char* nation /*10*/, char* birthday, char* company,
                                            char* address, char* phone, char* error);
using rdx_readopenpinpad_local_t = int(const char* region, const char* site, const char* extra, int length,
                                       char* pin /*10*/, char* text /*1024*/, char* error);
using QMT_ReadopenIDcard_t = int(const char* folder, char* name, char* sex, char* nation, char* birthday,
                                 char* address, char* certNo, char* company, char* issueDate, char* error);
// The memory-card entries: password buffers are the 3 decoded bytes plus zeros (7 bytes).
using rdx_checkpasswordopencard_local_t = int(const unsigned char* password, char* text, char* message);
using rdx_changepasswordopencard_local_t = int(const unsigned char* oldPassword,
                                               const unsigned char* newPassword, char* text, char* message);
using rdx_errorcountopencard_local_t = int(int* count, char* text, char* message);
using rdx_readopencard_local_t = int(int address, int length, unsigned char* data, char* text, char* message);
using rdx_writeopencard_local_t = int(int address, int length, const char* hex, char* text, char* message);
using rdx_ECard_AutoReadTime_t = int(int intervalMs, char* error);
using rdx_ReadCardBas_t = int(const char* region, const char* site, const char* organisation, const char* key,
                              char* identifier /*100*/, char* cardType /*8*/, char* version /*16*/,
                              char* issuer /*32*/, char* issueDate /*16*/, char* validity /*50*/,
                              char* cardNo, char* certNo, char* name, char* sex /*8*/, char* nation /*10*/,
                              char* birthRegion /*16*/, char* birthday, char* error);
using rdx_GetBindInfo_t = int(char* info /*1024*/, char* error);
using rdx_GetPSAMVersion_t = int(int* generation, char* error);

// ---- RDXClient.dll --------------------------------------------------------------------
using rdx_opencard_t = int(const char* city, const char* site, const char* extra, char* error);
using rdx_readopeninitcardno_t = int(const char* city, const char* site, const char* extra, char* cardNo,
                                     char* cardType, char* error);
using rdx_readopencardno_t = rdx_readopeninitcardno_t;
using rdx_readopencardinfo_t = int(const char* city, const char* site, const char* extra, char* issuer,
                                   char* issueDate, char* cardType, char* cardNo, char* certType,
                                   char* certNo, char* name, char* sex, char* birthday, char* address,
                                   char* phone, char* error);
using rdx_writeopentemp_t = QMT_writeTempCard_4428_t;
using rdx_writeopenformal_t = QMT_writeTempCard_4428_t;
using rdx_changeopenformal_t = int(const char* city, const char* site, const char* extra, const char* cardNo,
                                   const char* sex, const char* birthday, const char* address,
                                   const char* phone, char* error);

// The members of ReaderApi in declaration order: H(handle) for a library handle,
// X(entry, type) for an entry pointer. 4 handles and 58 entries.
#define READER_API_MEMBERS(H, X) \
  H(cardLibHandle) \
  X(IC_Write_4442, IC_Write_4442_t) \
  X(IC_Read_4442, IC_Read_4442_t) \
  X(IC_ErrorCount_4442, IC_ErrorCount_4442_t) \
  X(IC_ChangePassword_4442, IC_ChangePassword_4442_t) \
  X(IC_CheckPassword_4442, IC_CheckPassword_4442_t) \
  X(IC_Write_4428, IC_Write_4428_t) \
  X(IC_Read_4428, IC_Read_4428_t) \
  X(IC_ErrorCount_4428, IC_ErrorCount_4428_t) \
  X(IC_ChangePassword_4428, IC_ChangePassword_4428_t) \
  X(IC_CheckPassword_4428, IC_CheckPassword_4428_t) \
  H(issueLibHandle) \
  X(QMT_writeTempCard_4428, QMT_writeTempCard_4428_t) \
  H(clientLibHandle) \
  X(rdx_closedevice, rdx_closedevice_t) \
  X(rdx_opendevice, rdx_opendevice_t) \
  X(rdx_readopencardno_local, rdx_readopencardno_local_t) \
  X(rdx_readopencardinfo_local, rdx_readopencardinfo_local_t) \
  X(rdx_GetCityopen, rdx_GetCityopen_t) \
  X(rdx_ReadECard, rdx_ReadECard_t) \
  X(rdx_SetECardAutoRead, rdx_SetECardAutoRead_t) \
  X(rdx_IDCard_Read_New2018, rdx_IDCard_Read_New2018_t) \
  X(rdx_GetBankCardNo, rdx_GetBankCardNo_t) \
  X(rdx_readmagicopencard_local, rdx_readmagicopencard_local_t) \
  X(rdx_opencard, rdx_opencard_t) \
  X(rdx_readopeninitcardno, rdx_readopeninitcardno_t) \
  X(rdx_readopencardno, rdx_readopencardno_t) \
  X(rdx_readopencardinfo, rdx_readopencardinfo_t) \
  X(rdx_writeopenformal, rdx_writeopenformal_t) \
  X(rdx_changeopenformal, rdx_changeopenformal_t) \
  X(rdx_KeyBoard_InputKey, rdx_KeyBoard_InputKey_t) \
  X(rdx_KeyBoard_InputKeyAgain, rdx_KeyBoard_InputKeyAgain_t) \
  X(rdx_KeyBoard_InputOldKey, rdx_KeyBoard_InputOldKey_t) \
  X(rdx_KeyBoard_InputNewKey, rdx_KeyBoard_InputNewKey_t) \
  X(rdx_KeyBoard_InputKeyAgain2, rdx_KeyBoard_InputKeyAgain2_t) \
  X(rdx_KeyBoard_ModifySucess, rdx_KeyBoard_ModifySucess_t) \
  X(rdx_MagicBankCard_ReadNo, rdx_MagicBankCard_ReadNo_t) \
  X(IC_GetClassName, IC_GetClassName_t) \
  X(rdx_readmagicextendopencard_local, rdx_readmagicextendopencard_local_t) \
  X(rdx_readopencardidentifier_local, rdx_readopencardidentifier_local_t) \
  X(rdx_readopencardbasinfo_local, rdx_readopencardbasinfo_local_t) \
  H(legacyLibHandle) \
  X(rdx_writeopentemp, rdx_writeopentemp_t) \
  X(rdx_readopenpinpad_local, rdx_readopenpinpad_local_t) \
  X(QMT_ReadopenIDcard, QMT_ReadopenIDcard_t) \
  X(IC_GetErrorMessage, IC_GetErrorMessage_t) \
  X(rdx_readopencard4428_local, rdx_readopencard_local_t) \
  X(rdx_writeopencard4428_local, rdx_writeopencard_local_t) \
  X(rdx_checkpasswordopencard4428_local, rdx_checkpasswordopencard_local_t) \
  X(rdx_changepasswordopencard4428_local, rdx_changepasswordopencard_local_t) \
  X(rdx_errorcountopencard4428_local, rdx_errorcountopencard_local_t) \
  X(rdx_readopencard4442_local, rdx_readopencard_local_t) \
  X(rdx_writeopencard4442_local, rdx_writeopencard_local_t) \
  X(rdx_checkpasswordopencard4442_local, rdx_checkpasswordopencard_local_t) \
  X(rdx_changepasswordopencard4442_local, rdx_changepasswordopencard_local_t) \
  X(rdx_errorcountopencard4442_local, rdx_errorcountopencard_local_t) \
  X(rdx_ECard_AutoReadTime, rdx_ECard_AutoReadTime_t) \
  X(rdx_GetBindInfo, rdx_GetBindInfo_t) \
  X(rdx_ReadCardBas, rdx_ReadCardBas_t) \
  X(KB_BeginInput, KB_BeginInput_t) \
  X(KB_GetExtendedInput, KB_GetExtendedInput_t) \
  X(rdx_GetPSAMVersion, rdx_GetPSAMVersion_t)

// Four library handles and 58 entry pointers, each null until bound.
struct ReaderApi {
// Each H(name) becomes an untyped library handle field that starts null, so a default-constructed
// ReaderApi refers to no library.
#define READER_API_HANDLE(name) LibHandle name = nullptr;
// Each X(name, type) becomes a pointer to the function type named by `type`, so a bound member is
// called directly with the argument list declared above; calling a member while it is still null
// is undefined behaviour.
#define READER_API_ENTRY(name, type) type* name = nullptr;
  // Expands the list in place, so the fields appear in exactly the list's order, and any other
  // code expanding READER_API_MEMBERS with its own H and X sees the same members in that order;
  // the helper macros are undefined right after so they cannot clash with a later expansion.
  READER_API_MEMBERS(READER_API_HANDLE, READER_API_ENTRY)
#undef READER_API_HANDLE
#undef READER_API_ENTRY
};

}  // namespace readerdemo
