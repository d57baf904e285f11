#pragma once
// Dialog templates as plain data: what a dialog resource holds. Texts are UTF-8 here (the
// encoding of the source files); hosts convert them to the system's GBK where needed.
#include <cstdint>
#include <string>
#include <vector>

namespace ui {

enum class ControlKind {
  PushButton,
  Edit,
  ComboBox,   // drop-down with an edit field
  Label,      // static text
  GroupBox,
  Frame,      // black frame (static); images are drawn into it
};

// Style bits the hosts honour.
enum ControlStyle : std::uint32_t {
  kTabStop = 1u << 0,
  kBorder = 1u << 1,
  kMultiLine = 1u << 2,
  kAutoHScroll = 1u << 3,   // single-line edit scrolls horizontally
  kWantReturn = 1u << 4,    // multi-line edit takes Return as a line break
  kVScroll = 1u << 5,
  kDisabled = 1u << 6,      // created disabled
  kSorted = 1u << 7,
  kDefaultButton = 1u << 8,
};

constexpr int kNoId = -1;

struct ControlTemplate {
  int id;  // kNoId for static controls without an identifier
  ControlKind kind;
  std::string caption;
  int x, y, w, h;  // dialog units
  std::uint32_t styles;
};

struct DialogTemplate {
  int resourceId;
  std::string caption;
  int width, height;  // dialog units
  std::string fontName;
  int fontPoints;
  std::vector<ControlTemplate> controls;  // template order = tab order
  // Initial items of combo boxes, by control id (the dialog's initial data).
  std::vector<std::pair<int, std::vector<std::string>>> comboItems;

  const ControlTemplate* Find(int id) const {
    for (const auto& c : controls)
      if (c.id == id) return &c;
    return nullptr;
  }
};

}  // namespace ui
