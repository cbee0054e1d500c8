#pragma once
// The Vulkan declarations the backend is written against. No prototypes: every entry point
// is reached through the function table the interface resolves from the system loader it
// opens itself. Beta extensions are visible for the portability-subset feature record.
#ifndef VK_NO_PROTOTYPES
#define VK_NO_PROTOTYPES
#endif
#ifndef VK_ENABLE_BETA_EXTENSIONS
#define VK_ENABLE_BETA_EXTENSIONS
#endif
#include <vulkan/vulkan.h>
