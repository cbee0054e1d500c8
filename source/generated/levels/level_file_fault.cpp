/*
 * Ends the program with a readable message when a level file's data would lead the build outside
 * its buffers or tables. Every failure ends in one routine that reads the file's path from console
 * memory, shows the text and exits with status 1. The chunk checks take their limits from a
 * per-thread pointer, which a scope object sets for the length of a fix-up; while it is null they
 * return at once.
 */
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
    // Without a NUL the copy still stops after 24 bytes, at 0x801F9888, where the chunk tags
    // begin.
    for (uint32_t i = 0; i < level_file_path_limit; ++i) {
        uint8_t byte = recomp::load_u8(rdram, level_file_path + i);
        if (byte == 0) {
            break;
        }
        path += static_cast<char>(byte);
    }
    return path;
}

[[noreturn]] void end_with_fault_text(const uint8_t* rdram, const char* fault) {
    osrt::show_error_message("[level] the level file \"" + level_file_path_text(rdram) +
                             "\" cannot be built from: " + fault);
    osrt::quick_exit_with_location(__FILE__, __LINE__, __func__, 1);
}

// The chunk whose fix-up the build is running on this thread, or null.
thread_local const ChunkInFixUp* chunk_in_fix_up = nullptr;

}  // namespace

void end_with_level_file_fault(const uint8_t* rdram, const char* format, ...) {
    char fault[256];
    va_list arguments;
    va_start(arguments, format);
    // Text past 255 characters is cut off, still NUL-terminated.
    std::vsnprintf(fault, sizeof(fault), format, arguments);
    va_end(arguments);
    end_with_fault_text(rdram, fault);
}

void check_list_room(const uint8_t* rdram, uint32_t position, uint32_t length, const char* what, ...) {
    uint32_t end = recomp::load_u32(rdram, list_buffer_end);
    // Testing the position first keeps the subtraction from wrapping, and no sum is formed that
    // could overflow. With 8 bytes left, a length of 8 passes and 9 fails.
    if (position <= end && length <= end - position) {
        return;
    }
    char named[128];
    va_list arguments;
    va_start(arguments, what);
    std::vsnprintf(named, sizeof(named), what, arguments);
    va_end(arguments);
    char fault[256];
    std::snprintf(fault, sizeof(fault),
                  "the list buffer, which ends at 0x%08X, has no room for %s (%u bytes at 0x%08X)", end, named, length,
                  position);
    end_with_fault_text(rdram, fault);
}

ChunkFixUpScope::ChunkFixUpScope(const ChunkInFixUp& chunk) {
    // Only the address is kept, so the chunk must outlive the scope; a temporary would not.
    chunk_in_fix_up = &chunk;
}

ChunkFixUpScope::~ChunkFixUpScope() {
    // This clears the pointer instead of restoring an earlier one, so scopes must not be nested:
    // the outer one's checks would stop here.
    chunk_in_fix_up = nullptr;
}

void check_chunk_bytes(const uint8_t* rdram, uint32_t address, uint32_t length) {
    const ChunkInFixUp* chunk = chunk_in_fix_up;
    // When `end` is below `data`, no address meets both bounds, so even a length of 0 is refused.
    if (chunk == nullptr || (address >= chunk->data && address <= chunk->end && length <= chunk->end - address)) {
        return;
    }
    // An empty chunk counts as 0 bytes here, since the unsigned difference would wrap to a huge
    // number in the message.
    uint32_t held = chunk->end >= chunk->data ? chunk->end - chunk->data : 0;
    end_with_level_file_fault(rdram,
                              "the %s of chunk %u (tag \"%s\") of level %u reaches outside the chunk (%u bytes at "
                              "0x%08X, the chunk's %u bytes at 0x%08X)",
                              chunk->what, chunk->chunk, chunk->tag, chunk->level, length, address, held, chunk->data);
}

void check_chunk_index(const uint8_t* rdram, uint32_t index) {
    const ChunkInFixUp* chunk = chunk_in_fix_up;
    // Valid indices run from 0 to `table_entries` - 1; a count of 0 refuses every index.
    if (chunk == nullptr || index < chunk->table_entries) {
        return;
    }
    end_with_level_file_fault(rdram, "the %s of chunk %u (tag \"%s\") of level %u names entry %u of a table of %u",
                              chunk->what, chunk->chunk, chunk->tag, chunk->level, index, chunk->table_entries);
}

}  // namespace generated::levels
