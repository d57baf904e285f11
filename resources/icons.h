#pragma once
// The icon resources as XPM image data.

namespace resources {

// The image of icon resource `resource`, or null for an unknown resource.
const char* const* IconXpm(int resource);

}  // namespace resources
