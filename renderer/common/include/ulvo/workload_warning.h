#pragma once
// A developer diagnostic recorded while a workload is built: kind 0 a texture load (indices[0]
// is the load-operation number), kind 1 a texture tile (indices[0] is its draw-call tile),
// kind 2 a draw call (pair, projection and call indices). The inspector lists them.
#include <array>
#include <cstdint>
#include <string>

namespace Ulvo {

struct WorkloadWarning {
    int32_t kind = 0;
    std::string message;
    std::array<int32_t, 3> indices{};
};

// Sets the warning's message to the complete printf-style text of format and its arguments and
// returns the warning. A format that the C library rejects leaves the message empty.
WorkloadWarning& formatMessage(WorkloadWarning& warning, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace Ulvo
