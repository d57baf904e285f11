/*
 * Builds the 4428 memory-card dialog of resource 132: rows to check the password and its error
 * count and to change it, edits for a start address and a read length, a multi-line data edit, and
 * read and write buttons.
 */
#include "resources/templates.h"

namespace resources {

const ui::DialogTemplate& Dialog4428Template() {
  using K = ui::ControlKind;
  // Style of every edit; only the data edit 1030 adds kMultiLine and kWantReturn.
  constexpr std::uint32_t kEdit = ui::kTabStop | ui::kBorder | ui::kAutoHScroll;
  // A function-local static, built on the first call and kept for the program's life, so the
  // returned reference stays valid.
  static const ui::DialogTemplate t{
      kIdDialog4428,
      "澄鹭读卡器---操作4428卡",
      213,
      148,
      "MS Shell Dlg",
      8,
      {
      {1009, K::PushButton, "校验次数", 153, 10, 50, 14, ui::kTabStop},
      {1024, K::PushButton, "校验密码", 93, 10, 50, 14, ui::kTabStop},
      {1007, K::Edit, "", 39, 11, 16, 14, kEdit},
      {ui::kNoId, K::Label, "旧密码:", 10, 13, 28, 8, 0},
      {1011, K::Edit, "", 58, 11, 16, 14, kEdit},
      {1012, K::Edit, "", 75, 11, 16, 14, kEdit},
      {1025, K::PushButton, "修改密码", 93, 31, 50, 14, ui::kTabStop},
      {1008, K::Edit, "", 39, 32, 16, 14, kEdit},
      {ui::kNoId, K::Label, "新密码:", 10, 34, 28, 8, 0},
      {1013, K::Edit, "", 58, 32, 16, 14, kEdit},
      {1014, K::Edit, "", 75, 32, 16, 14, kEdit},
      {1026, K::PushButton, "读取数据", 89, 119, 50, 14, ui::kTabStop},
      {1027, K::PushButton, "写入数据", 150, 119, 50, 14, ui::kTabStop},
      {1028, K::Edit, "", 48, 54, 40, 14, kEdit},
      {ui::kNoId, K::Label, "起始地址:", 10, 56, 36, 8, 0},
      {1029, K::Edit, "", 133, 54, 40, 14, kEdit},
      {ui::kNoId, K::Label, "读取长度:", 96, 56, 36, 8, 0},
      {1030, K::Edit, "", 10, 77, 193, 36, kEdit | ui::kMultiLine | ui::kWantReturn},
      },
      {},
  };
  return t;
}

}  // namespace resources
