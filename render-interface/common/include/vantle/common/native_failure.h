#pragma once
// The one line every backend prints when a native GPU call fails; the object being built is
// then returned without its native handle.
#include <cstdint>

namespace vantle {

// Prints "<call> failed with error code 0x<code>.\n" on standard error, the code as unsigned
// 32-bit hexadecimal (a VkResult or an HRESULT).
void reportFailedCall(const char* callName, uint32_t code);

// Prints "[vantle] <call> is not available: the device offers no ray tracing\n" on standard
// error, for a ray-tracing operation reached on a device without it.
void reportNoRaytracing(const char* callName);

}  // namespace vantle
