// The object kinds' model data files: a whole file read into a 16-byte aligned game-heap block,
// then relocated in place. The file starts with its KindDataEntry records; their three pointer
// words hold file offsets in their low 24 bits, and the items of their two arrays are segment-14
// references (top byte 0x0E) or words left as they are.
#include <string>

#include "generated/routines.h"
#include "groups/group_layout.h"
#include "osrt/errors.h"
#include "recomp/recomp.h"
#include "system/file_layer_layout.h"
#include "system/records.h"

using namespace recomp;
using namespace generated::groups;
using generated::system::game_heap;
namespace file_handle = generated::system::file_handle;

namespace {

constexpr uint32_t data_alignment = 16;
constexpr uint32_t offset_mask = 0xFFFFFF;
constexpr uint32_t segment_14 = 0x0E;
// An item of the first array points to a record whose word +0x04 is a reference too.
constexpr uint32_t nested_reference = 0x04;
// The longest part of a path a failure message quotes.
constexpr uint32_t path_text_limit = 128;

// The loader's frame: the open file's handle record.
namespace load_frame {
constexpr uint32_t handle = 0x10;
constexpr uint32_t size = handle + file_handle::size_of;
}  // namespace load_frame

uint32_t relocated(uint32_t base, uint32_t word) {
    return base + (word & offset_mask);
}

// Relocates the word at `address` when it is a segment-14 reference; true when it was.
bool relocate_reference(uint8_t* rdram, uint32_t base, uint32_t address) {
    uint32_t word = load_u32(rdram, address);
    if (word >> 24 != segment_14) {
        return false;
    }
    store_u32(rdram, address, relocated(base, word));
    return true;
}

void relocate_entry(uint8_t* rdram, uint32_t base, uint32_t entry) {
    for (uint32_t word :
         {kind_data_entry::first_array, kind_data_entry::second_array, kind_data_entry::pose_template}) {
        store_u32(rdram, entry + word, relocated(base, load_u32(rdram, entry + word)));
    }
    uint32_t first = load_u32(rdram, entry + kind_data_entry::first_array);
    uint32_t second = load_u32(rdram, entry + kind_data_entry::second_array);
    uint32_t items = load_u16(rdram, entry + kind_data_entry::item_count);
    for (uint32_t k = 0; k < items; ++k) {
        if (relocate_reference(rdram, base, first + 4 * k)) {
            relocate_reference(rdram, base, load_u32(rdram, first + 4 * k) + nested_reference);
        }
        relocate_reference(rdram, base, second + 4 * k);
    }
}

std::string path_text(const uint8_t* rdram, uint32_t path) {
    std::string text;
    for (uint32_t i = 0; i < path_text_limit; ++i) {
        uint8_t byte = load_u8(rdram, path + i);
        if (byte == 0) {
            break;
        }
        text += static_cast<char>(byte);
    }
    return text;
}

[[noreturn]] void end_with_load_failure(const uint8_t* rdram, uint32_t path, const std::string& what) {
    osrt::show_error_message("[objects] the object data file \"" + path_text(rdram, path) + "\" " + what);
    osrt::quick_exit_with_location(__FILE__, __LINE__, __func__, 1);
}

}  // namespace

// Relocates the data file loaded at a0 with a1 (low 16 bits) KindDataEntry records: each
// entry's three pointer words unconditionally, and the items of its two arrays (and the word
// +0x04 of the record a first-array item names) when they are segment-14 references.
extern "C" void func_80068B54(uint8_t* rdram, recomp_context* ctx) {
    uint32_t base = argument(rdram, ctx, 0);
    uint32_t count = argument(rdram, ctx, 1) & 0xFFFF;
    for (uint32_t n = 0; n < count; ++n) {
        relocate_entry(rdram, base, base + kind_data_entry::size_of * n);
    }
}

// Loads the data file named a0 with a1 (low 16 bits) entries into a new game-heap block and
// relocates it; v0 = the block. The game trusts the open, the size, the allocation and the
// read, and would read into and relocate through address 0; here a file that does not open,
// is empty, finds no room or is read short ends the program with a message naming it.
extern "C" void func_80068C40(uint8_t* rdram, recomp_context* ctx) {
    uint32_t path = argument(rdram, ctx, 0);
    uint32_t count = argument(rdram, ctx, 1) & 0xFFFF;
    StackFrame frame(rdram, ctx, load_frame::size);
    uint32_t handle = frame.address(load_frame::handle);
    if (call_routine(rdram, ctx, func_80076674, handle, path) == 0) {
        end_with_load_failure(rdram, path, "cannot be opened");
    }
    uint32_t size = load_u32(rdram, handle + file_handle::file_size);
    if (size < kind_data_entry::size_of * count) {
        end_with_load_failure(
            rdram, path,
            "holds " + std::to_string(size) + " bytes, fewer than its " + std::to_string(count) + " entries need");
    }
    uint32_t block = call_routine(rdram, ctx, func_800780CC, game_heap, size, data_alignment);
    if (block == 0) {
        end_with_load_failure(rdram, path, "does not fit in the game heap (" + std::to_string(size) + " bytes)");
    }
    uint32_t read = call_routine(rdram, ctx, func_80076A8C, handle, block, size);
    call_routine(rdram, ctx, func_800768DC, handle);
    if (read != size) {
        end_with_load_failure(rdram, path,
                              "was read short: " + std::to_string(read) + " of " + std::to_string(size) + " bytes");
    }
    call_routine(rdram, ctx, func_80068B54, block, count);
    set_result(ctx, block);
}
