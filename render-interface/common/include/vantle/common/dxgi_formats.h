#pragma once
// The DXGI_FORMAT column of the RenderFormat table, as plain numbers, for the Direct3D 12
// backend (which turns D32_FLOAT_S8_UINT into the typeless R32G8X24 family for resources).
#include <cstdint>

#include "vantle/render_format.h"

namespace vantle {

// The value Direct3D 12 uses for values outside the table.
inline constexpr uint32_t InvalidDXGIFormat = 0xFFFFFFFF;

uint32_t toDXGIFormat(RenderFormat format);

}  // namespace vantle
