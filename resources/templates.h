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

// The 4442 memory-card dialog, resource 130.
const ui::DialogTemplate& Dialog4442Template();
// The 4428 memory-card dialog, resource 132.
const ui::DialogTemplate& Dialog4428Template();
// The health-card issuing dialog, resource 131.
const ui::DialogTemplate& WriteTempDialogTemplate();

}  // namespace resources
