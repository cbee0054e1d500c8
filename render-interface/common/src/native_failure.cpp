/*
 * Prints failure lines on standard error and returns, leaving the caller to carry on; the cast
 * matches the type %X expects.
 */
#include "vantle/common/native_failure.h"

#include <cstdio>

namespace vantle {

void reportFailedCall(const char* callName, uint32_t code) {
    std::fprintf(stderr, "%s failed with error code 0x%X.\n", callName, static_cast<unsigned>(code));
}

void reportNoRaytracing(const char* callName) {
    std::fprintf(stderr, "[vantle] %s is not available: the device offers no ray tracing\n", callName);
}

}  // namespace vantle
