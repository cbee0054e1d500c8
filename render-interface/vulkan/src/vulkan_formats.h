#pragma once
// The VkFormat column of the RenderFormat table.
#include "vantle/render_format.h"
#include "vulkan_api.h"

namespace vantle {

// Typeless formats take the float (or unorm) member of their family; values outside the
// table give VK_FORMAT_UNDEFINED.
VkFormat toVkFormat(RenderFormat format);

}  // namespace vantle
