// The stock pens, brushes, fonts and palette that records may select by number.
#pragma once

#include <cstdint>

#include "platform/gdiplus/GdiTypes.h"

namespace gdiplus {

// Fills out with stock object number index; false for numbers that name none.
bool stockObject(uint32_t index, GdiObject& out);

} // namespace gdiplus
