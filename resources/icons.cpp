/*
 * Looks up built-in XPM icon images by resource number.
 */
#include "resources/icons.h"

#include "resources/icon_135.xpm"
#include "resources/templates.h"

namespace resources {

// Only kIdMainIcon has one.
const char* const* IconXpm(int resource) { return resource == kIdMainIcon ? icon_135_xpm : nullptr; }

}  // namespace resources
