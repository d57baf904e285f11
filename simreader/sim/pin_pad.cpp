// The PIN pads of the virtual reader: what the holder types at each step comes from the
// deck; a step with nothing scripted, or scripted as "timeout", fails at once with a
// time-out text instead of waiting.
//
// Deck keys (see simreader/deck/50_pin_pad.deck), section [pin_pad]:
//   input_key, input_key_again, input_old_key, input_new_key, input_key_again2
//                  the five key-entry steps
//   modify_error   when set, the completion notice fails with this text
//   legacy_pin     the old medical-insurance pad
//   pharmacy_pin, pharmacy_prompt   the pharmacy pad and the prompt it returns
#include <cstring>
#include <string>

#include "readerapi/reader_api.h"
#include "simreader/sim/core.h"

#define SIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr char kSection[] = "pin_pad";

// What the holder types at a step; empty when the pad times out.
std::string Typed(const char* step) {
  const std::string typed = sim::TheDeck().Get(kSection, step);
  return typed == "timeout" ? std::string() : typed;
}

int KeyEntry(const char* step, unsigned char timeoutSeconds, char* data, int* length, char* error) {
  if (int r = sim::RequireOpen(error)) return r;
  const std::string typed = Typed(step);
  if (typed.empty())
    return sim::Fail(error, "密码输入超时（" + std::to_string(timeoutSeconds) + "秒）");
  sim::Put(data, 100, typed);
  if (length != nullptr && data != nullptr) *length = static_cast<int>(std::strlen(data));
  return 0;
}

}  // namespace

SIM_EXPORT int rdx_KeyBoard_InputKey(unsigned char timeoutSeconds, int, char* data, int* length, char* error) {
  return KeyEntry("input_key", timeoutSeconds, data, length, error);
}
SIM_EXPORT int rdx_KeyBoard_InputKeyAgain(unsigned char timeoutSeconds, int, char* data, int* length, char* error) {
  return KeyEntry("input_key_again", timeoutSeconds, data, length, error);
}
SIM_EXPORT int rdx_KeyBoard_InputOldKey(unsigned char timeoutSeconds, int, char* data, int* length, char* error) {
  return KeyEntry("input_old_key", timeoutSeconds, data, length, error);
}
SIM_EXPORT int rdx_KeyBoard_InputNewKey(unsigned char timeoutSeconds, int, char* data, int* length, char* error) {
  return KeyEntry("input_new_key", timeoutSeconds, data, length, error);
}
SIM_EXPORT int rdx_KeyBoard_InputKeyAgain2(unsigned char timeoutSeconds, int, char* data, int* length, char* error) {
  return KeyEntry("input_key_again2", timeoutSeconds, data, length, error);
}

SIM_EXPORT int rdx_KeyBoard_ModifySucess(char* info) {
  if (int r = sim::RequireOpen(info)) return r;
  const std::string failure = sim::TheDeck().Get(kSection, "modify_error");
  return failure.empty() ? 0 : sim::Fail(info, failure);
}

SIM_EXPORT int rdx_readopenpinpad_local(const char* /*region*/, const char* /*site*/, const char* /*extra*/,
                                        int length, char* pin, char* text, char* error) {
  if (int r = sim::RequireOpen(error)) return r;
  // The PIN and its terminating zero must fit the 10-byte buffer.
  if (length < 1 || length > 9) return sim::Fail(error, "密码长度无效");
  const std::string typed = Typed("legacy_pin");
  if (typed.empty()) return sim::Fail(error, "密码输入超时");
  if (typed.size() != static_cast<size_t>(length))
    return sim::Fail(error, "密码长度应为" + std::to_string(length) + "位");
  sim::Put(pin, 10, typed);
  sim::Put(text, sim::kTextWidth, sim::Gbk("已输入" + std::to_string(length) + "位密码"));
  return 0;
}

// The pharmacy pad reports through its prompt text (100 bytes); it has no error buffer.
SIM_EXPORT int KB_BeginInput(int length) {
  if (!sim::TheReader().open) return -1;
  return length >= 1 && length <= 99 ? 0 : -2;
}

SIM_EXPORT int KB_GetExtendedInput(char* pin, char* prompt) {
  if (!sim::TheReader().open) {
    sim::Put(prompt, 100, sim::Gbk("设备未打开"));
    return -1;
  }
  const std::string typed = Typed("pharmacy_pin");
  if (typed.empty()) {
    sim::Put(prompt, 100, sim::Gbk("密码输入超时"));
    return -3;
  }
  sim::Put(pin, 100, typed);
  sim::Put(prompt, 100, sim::TheDeck().GetGbk(kSection, "pharmacy_prompt", "密码输入完成"));
  return 0;
}
