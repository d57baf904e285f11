/*
 * Builds the 4442 memory-card dialog of resource 130, with the same controls, texts and control
 * ids as the 4428 dialog but a slightly different layout and size, so code that finds controls by
 * id works on either.
 */
#include "resources/templates.h"

namespace resources {

const ui::DialogTemplate& Dialog4442Template() {
  using K = ui::ControlKind;
  // Style of every edit; only the data edit 1030 adds kMultiLine and kWantReturn.
  constexpr std::uint32_t kEdit = ui::kTabStop | ui::kBorder | ui::kAutoHScroll;
  // Built once, on the first call, and kept for the program's life, so callers may hold the
  // returned reference.
  static const ui::DialogTemplate t{
      kIdDialog4442,
      "澄鹭读卡器---操作4442卡",
      207,
      152,
      "MS Shell Dlg",
      8,
      {
      {1009, K::PushButton, "校验次数", 150, 17, 50, 14, ui::kTabStop},
      {1024, K::PushButton, "校验密码", 90, 17, 50, 14, ui::kTabStop},
      {1007, K::Edit, "", 35, 18, 16, 14, kEdit},
      {ui::kNoId, K::Label, "旧密码:", 7, 20, 28, 8, 0},
      {1011, K::Edit, "", 53, 18, 16, 14, kEdit},
      {1012, K::Edit, "", 71, 18, 16, 14, kEdit},
      {1025, K::PushButton, "修改密码", 90, 38, 50, 14, ui::kTabStop},
      {1008, K::Edit, "", 35, 39, 16, 14, kEdit},
      {ui::kNoId, K::Label, "新密码:", 7, 41, 28, 8, 0},
      {1013, K::Edit, "", 53, 39, 16, 14, kEdit},
      {1014, K::Edit, "", 71, 39, 16, 14, kEdit},
      {1026, K::PushButton, "读取数据", 89, 131, 50, 14, ui::kTabStop},
      {1027, K::PushButton, "写入数据", 150, 131, 50, 14, ui::kTabStop},
      {1028, K::Edit, "", 45, 61, 40, 14, kEdit},
      {ui::kNoId, K::Label, "起始地址:", 7, 63, 36, 8, 0},
      {1029, K::Edit, "", 130, 61, 40, 14, kEdit},
      {ui::kNoId, K::Label, "读取长度:", 93, 63, 36, 8, 0},
      {1030, K::Edit, "", 7, 84, 193, 36, kEdit | ui::kMultiLine | ui::kWantReturn},
      },
      {},
  };
  return t;
}

}  // namespace resources
