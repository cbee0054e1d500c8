#pragma once
// The one way the level build ends the program on a level file it cannot build from: a
// message naming the level file and the fault, then exit status 1; and the checks of the
// loaders and fix-ups that end it that way.
#include <cstdint>

namespace generated::levels {

// Shows "[level] the level file <path> cannot be built from: <fault>" (the fault formatted
// like printf) and ends the program. The path is the overlay's.
[[noreturn, gnu::format(printf, 2, 3)]] void end_with_level_file_fault(const uint8_t* rdram, const char* format, ...);

// Ends the build unless `length` bytes from `position` lie inside the level's list buffer
// (whose end the build keeps in `list_buffer_end`). `what` (formatted like printf) names what
// was to be written there.
[[gnu::format(printf, 4, 5)]] void check_list_room(const uint8_t* rdram, uint32_t position, uint32_t length,
                                                   const char* what, ...);

// The chunk of a level's second section whose fix-up the level build is running. While a
// ChunkFixUpScope names one, the fix-up routines end the build when they would read or write a
// word outside the chunk's bytes [data, end), or read an entry past the end of the table that
// an index fix-up looks its indices up in: the game's fix-ups follow whatever offsets, counts
// and indices the chunk holds, wherever they lead. Called outside the build, they check nothing.
struct ChunkInFixUp {
    const char* what;  // what the chunk holds, for the message: "group table", ...
    uint32_t chunk;    // from 1
    char tag[5];
    uint32_t level;
    uint32_t data;
    uint32_t end;            // below `data` for a chunk of no bytes
    uint32_t table_entries;  // of the table an index fix-up reads; 0 for the other fix-ups
};
class ChunkFixUpScope {
public:
    explicit ChunkFixUpScope(const ChunkInFixUp& chunk);
    ~ChunkFixUpScope();
    ChunkFixUpScope(const ChunkFixUpScope&) = delete;
    ChunkFixUpScope& operator=(const ChunkFixUpScope&) = delete;
};

// Ends the build unless the `length` bytes at `address` lie inside the chunk being fixed up.
void check_chunk_bytes(const uint8_t* rdram, uint32_t address, uint32_t length);
// Ends the build unless `index` names an entry of the table the chunk's index fix-up reads.
void check_chunk_index(const uint8_t* rdram, uint32_t index);

}  // namespace generated::levels
