#include "ulvo/workload_warning.h"

#include <cstdarg>
#include <cstdio>

namespace Ulvo {

WorkloadWarning& formatMessage(WorkloadWarning& warning, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    va_list measuring;
    va_copy(measuring, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    if (length < 0) {
        warning.message.clear();
    } else {
        // The string keeps room for the terminator vsnprintf writes after the n characters.
        warning.message.resize(static_cast<size_t>(length));
        std::vsnprintf(warning.message.data(), warning.message.size() + 1, format, arguments);
    }
    va_end(arguments);
    return warning;
}

}  // namespace Ulvo
