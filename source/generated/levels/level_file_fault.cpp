#include "levels/level_file_fault.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "levels/level_layout.h"
#include "osrt/errors.h"
#include "recomp/memory.h"

namespace generated::levels {
namespace {

// The overlay's path of the level file, at most its 24 bytes.
std::string level_file_path_text(const uint8_t* rdram) {
    std::string path;
    for (uint32_t i = 0; i < level_file_path_limit; ++i) {
        uint8_t byte = recomp::load_u8(rdram, level_file_path + i);
        if (byte == 0) {
            break;
        }
        path += static_cast<char>(byte);
    }
    return path;
}

}  // namespace

void end_with_level_file_fault(const uint8_t* rdram, const char* format, ...) {
    char fault[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(fault, sizeof(fault), format, arguments);
    va_end(arguments);
    osrt::show_error_message("[level] the level file \"" + level_file_path_text(rdram) +
                             "\" cannot be built from: " + fault);
    osrt::quick_exit_with_location(__FILE__, __LINE__, __func__, 1);
}

}  // namespace generated::levels
