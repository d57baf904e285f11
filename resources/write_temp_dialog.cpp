/*
 * Builds the issuing dialog of resource 131: a card section and a personal section, each a heading
 * over a hyphen rule, with eleven edits beside their labels and one write button below them all.
 */
#include "resources/templates.h"

namespace resources {

const ui::DialogTemplate& WriteTempDialogTemplate() {
  using K = ui::ControlKind;
  // Style of every edit here; none of them is multi-line, not even the taller edit 1016.
  constexpr std::uint32_t kEdit = ui::kTabStop | ui::kBorder | ui::kAutoHScroll;
  // The two rules under the section headings are lines of 90 hyphens.
  static const std::string kRule(90, '-');
  // Declared after kRule, whose initialisation has therefore finished before this initializer
  // reads it for the two rule labels; both are built once, on the first call.
  static const ui::DialogTemplate t{
      kIdWriteTempDialog,
      "澄鹭读卡器---厦门市市民健康卡写卡",
      182,
      204,
      "MS Shell Dlg",
      8,
      {
      {1011, K::PushButton, "写入", 63, 180, 50, 14, ui::kTabStop},
      {1012, K::Edit, "", 27, 81, 46, 14, kEdit},
      {1014, K::Edit, "", 107, 20, 63, 14, kEdit},
      {1015, K::Edit, "", 89, 118, 81, 14, kEdit},
      {1016, K::Edit, "", 28, 143, 142, 27, kEdit},
      {1017, K::Edit, "", 101, 81, 68, 14, kEdit},
      {1018, K::Edit, "", 33, 100, 40, 14, kEdit},
      {1013, K::Edit, "", 37, 20, 13, 14, kEdit},
      {1019, K::Edit, "", 101, 100, 25, 14, kEdit},
      {1020, K::Edit, "", 42, 119, 17, 14, kEdit},
      {1021, K::Edit, "", 130, 39, 40, 14, kEdit},
      {1022, K::Edit, "", 49, 39, 22, 14, kEdit},
      {ui::kNoId, K::Label, "姓名:", 7, 83, 19, 8, 0},
      {ui::kNoId, K::Label, "卡号:", 81, 25, 24, 8, 0},
      {ui::kNoId, K::Label, "证件号:", 61, 121, 27, 8, 0},
      {ui::kNoId, K::Label, "地址:", 7, 146, 20, 8, 0},
      {ui::kNoId, K::Label, "电话:", 81, 84, 19, 8, 0},
      {ui::kNoId, K::Label, "生日:", 7, 103, 25, 8, 0},
      {ui::kNoId, K::Label, "卡类型:", 7, 25, 29, 8, 0},
      {ui::kNoId, K::Label, "性别:", 81, 102, 19, 8, 0},
      {ui::kNoId, K::Label, "证件类型:", 7, 122, 34, 8, 0},
      {ui::kNoId, K::Label, "发卡日期:", 83, 42, 46, 8, 0},
      {ui::kNoId, K::Label, "网点编号:", 7, 43, 41, 8, 0},
      {ui::kNoId, K::Label, "卡片信息:", 7, 8, 40, 8, 0},
      {ui::kNoId, K::Label, kRule, 7, 13, 168, 8, 0},
      {ui::kNoId, K::Label, "个人信息:", 7, 69, 40, 8, 0},
      {ui::kNoId, K::Label, kRule, 7, 74, 168, 8, 0},
      },
      {},
  };
  // Returns the static, which stays valid for the rest of the program.
  return t;
}

}  // namespace resources
