// The 4442 and 4428 memory cards: card memory, the password and its error counter, as the
// real cards keep them. Reading is free; writing needs the password verified first. Every
// wrong password uses up one attempt; a correct one restores them all. With no attempt
// left the card is locked for good: it refuses every password and every write, and can
// still be read.
//
// Deck sections [memory_4442] and [memory_4428] (a card whose section is absent is not in
// the reader); keys:
//   data      the card memory from address 0 as hex digits; bytes beyond it are FF.
//             The simulator writes the whole memory back here.
//   password  the card's password as hex: 3 bytes on the 4442 (default FFFFFF), 2 bytes
//             on the 4428 (default FFFF), which checks the first two of the three
//             password bytes it is given.
//   counter   attempts left: 3 on a fresh 4442, 8 on a fresh 4428; 0 = locked.
// The right password, once given, allows writes until a wrong one is given or the reader
// is closed; the simulator keeps that in memory, not in the deck.
// Memory: 256 bytes on the 4442, 1024 bytes on the 4428.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/ascii.h"
#include "readerapi/reader_api.h"
#include "simreader/sim/core.h"

#define SIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct CardKind {
  const char* section;
  const char* label;
  std::size_t memoryBytes;
  std::size_t passwordBytes;
  int attempts;
};

constexpr CardKind k4442{"memory_4442", "4442", 256, 3, 3};
constexpr CardKind k4428{"memory_4428", "4428", 1024, 2, 8};

// Decodes whole pairs of hex digits; stops at the first pair that is not hex.
std::vector<unsigned char> FromHex(const std::string& hex) {
  std::vector<unsigned char> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int high = platform::HexDigitValue(hex[i]);
    const int low = platform::HexDigitValue(hex[i + 1]);
    if (high < 0 || low < 0) break;
    bytes.push_back(static_cast<unsigned char>(high * 16 + low));
  }
  return bytes;
}

std::string ToHex(const std::vector<unsigned char>& bytes) {
  std::string hex;
  char pair[3];
  for (unsigned char b : bytes) {
    std::snprintf(pair, sizeof pair, "%02X", b);
    hex += pair;
  }
  return hex;
}

std::vector<unsigned char> Memory(const CardKind& kind) {
  std::vector<unsigned char> memory = FromHex(sim::TheDeck().Get(kind.section, "data"));
  memory.resize(kind.memoryBytes, 0xFF);
  return memory;
}

std::vector<unsigned char> Password(const CardKind& kind) {
  std::vector<unsigned char> password = FromHex(sim::TheDeck().Get(kind.section, "password"));
  password.resize(kind.passwordBytes, 0xFF);
  return password;
}

int Attempts(const CardKind& kind) {
  return static_cast<int>(sim::TheDeck().GetInt(kind.section, "counter", kind.attempts));
}

// The reader is open and the card is in it; otherwise the failure text is in message.
int RequireCard(const CardKind& kind, char* message) {
  if (sim::RequireOpen(message) != 0) return -1;
  if (!sim::TheDeck().Has(kind.section)) return sim::Fail(message, std::string("未检测到") + kind.label + "卡");
  return 0;
}

// Compares a password with the card's, counting the attempt. 0 when it matches.
int CheckPassword(const CardKind& kind, const unsigned char* given, char* message) {
  sim::Deck& deck = sim::TheDeck();
  const int attempts = Attempts(kind);
  if (attempts <= 0) return sim::Fail(message, "卡已锁定");
  const std::vector<unsigned char> password = Password(kind);
  const bool match = given != nullptr && std::equal(password.begin(), password.end(), given);
  if (!match) {
    deck.Set(kind.section, "counter", std::to_string(attempts - 1));
    sim::TheReader().verifiedSession.erase(kind.section);
    if (attempts - 1 == 0) return sim::Fail(message, "密码错误，卡已锁定");
    return sim::Fail(message, "密码错误，剩余" + std::to_string(attempts - 1) + "次");
  }
  deck.Set(kind.section, "counter", std::to_string(kind.attempts));
  sim::TheReader().verifiedSession[kind.section] = sim::TheReader().session;
  return 0;
}

int Verify(const CardKind& kind, const unsigned char* password, char* message) {
  if (RequireCard(kind, message) != 0) return -1;
  return CheckPassword(kind, password, message);
}

int ChangePassword(const CardKind& kind, const unsigned char* oldPassword, const unsigned char* newPassword,
                   char* message) {
  if (RequireCard(kind, message) != 0) return -1;
  if (newPassword == nullptr) return sim::Fail(message, "新密码无效");
  if (CheckPassword(kind, oldPassword, message) != 0) return -1;
  const std::vector<unsigned char> changed(newPassword, newPassword + kind.passwordBytes);
  sim::TheDeck().Set(kind.section, "password", ToHex(changed));
  return 0;
}

int ErrorCount(const CardKind& kind, int* count, char* message) {
  if (RequireCard(kind, message) != 0) return -1;
  if (count == nullptr) return sim::Fail(message, "参数错误");
  *count = Attempts(kind);
  return 0;
}

bool InRange(const CardKind& kind, int address, int length) {
  return address >= 0 && length >= 0 &&
         static_cast<std::size_t>(address) + static_cast<std::size_t>(length) <= kind.memoryBytes;
}

int Read(const CardKind& kind, int address, int length, unsigned char* data, char* message) {
  if (RequireCard(kind, message) != 0) return -1;
  if (!InRange(kind, address, length)) return sim::Fail(message, "读卡地址越界");
  if (data == nullptr) return sim::Fail(message, "参数错误");
  const std::vector<unsigned char> memory = Memory(kind);
  std::copy_n(memory.begin() + address, length, data);
  return 0;
}

int Write(const CardKind& kind, int address, int length, const char* hex, char* message) {
  if (RequireCard(kind, message) != 0) return -1;
  sim::Deck& deck = sim::TheDeck();
  if (Attempts(kind) <= 0) return sim::Fail(message, "卡已锁定");
  const auto verified = sim::TheReader().verifiedSession.find(kind.section);
  if (verified == sim::TheReader().verifiedSession.end() || verified->second != sim::TheReader().session)
    return sim::Fail(message, "请先校验密码");
  if (!InRange(kind, address, length)) return sim::Fail(message, "写卡地址越界");
  const std::string text = hex != nullptr ? hex : "";
  const std::vector<unsigned char> data = FromHex(text);
  const std::size_t needed = static_cast<std::size_t>(length);
  if (data.size() < needed) {
    if (text.size() >= 2 * needed) return sim::Fail(message, "写入数据不是十六进制");
    return sim::Fail(message, "写入数据不足" + std::to_string(length) + "字节");
  }
  std::vector<unsigned char> memory = Memory(kind);
  std::copy_n(data.begin(), length, memory.begin() + address);
  deck.Set(kind.section, "data", ToHex(memory));
  return 0;
}

}  // namespace

SIM_EXPORT int rdx_checkpasswordopencard4442_local(const unsigned char* password, char*, char* message) {
  return Verify(k4442, password, message);
}
SIM_EXPORT int rdx_changepasswordopencard4442_local(const unsigned char* oldPassword,
                                                     const unsigned char* newPassword, char*, char* message) {
  return ChangePassword(k4442, oldPassword, newPassword, message);
}
SIM_EXPORT int rdx_errorcountopencard4442_local(int* count, char*, char* message) {
  return ErrorCount(k4442, count, message);
}
SIM_EXPORT int rdx_readopencard4442_local(int address, int length, unsigned char* data, char*, char* message) {
  return Read(k4442, address, length, data, message);
}
SIM_EXPORT int rdx_writeopencard4442_local(int address, int length, const char* hex, char*, char* message) {
  return Write(k4442, address, length, hex, message);
}

SIM_EXPORT int rdx_checkpasswordopencard4428_local(const unsigned char* password, char*, char* message) {
  return Verify(k4428, password, message);
}
SIM_EXPORT int rdx_changepasswordopencard4428_local(const unsigned char* oldPassword,
                                                     const unsigned char* newPassword, char*, char* message) {
  return ChangePassword(k4428, oldPassword, newPassword, message);
}
SIM_EXPORT int rdx_errorcountopencard4428_local(int* count, char*, char* message) {
  return ErrorCount(k4428, count, message);
}
SIM_EXPORT int rdx_readopencard4428_local(int address, int length, unsigned char* data, char*, char* message) {
  return Read(k4428, address, length, data, message);
}
SIM_EXPORT int rdx_writeopencard4428_local(int address, int length, const char* hex, char*, char* message) {
  return Write(k4428, address, length, hex, message);
}

static_assert(std::is_same_v<decltype(&rdx_readopencard4442_local), readerdemo::rdx_readopencard_local_t*>);
static_assert(std::is_same_v<decltype(&rdx_writeopencard4428_local), readerdemo::rdx_writeopencard_local_t*>);
