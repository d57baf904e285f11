#pragma once
#include "ui/dialog_template.h"

namespace resources {

constexpr int kIdMainDialog = 102;
constexpr int kIdDialog4442 = 130;
constexpr int kIdWriteTempDialog = 131;
constexpr int kIdDialog4428 = 132;
constexpr int kIdMainIcon = 135;

// The main dialog, resource 102.
const ui::DialogTemplate& MainDialogTemplate();

}  // namespace resources
