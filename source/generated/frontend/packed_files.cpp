// Packed files: a file of the file layer whose first word is the size of its unpacked data,
// followed by the stream decoder's bits. The loaders read a whole file into the end of a new
// block of the game heap and unpack it in place to the block's start. The byte reversal of
// their little-endian header, and a suffix test of names.
#include <cstdint>

#include "generated/routines.h"
#include "recomp/recomp.h"
#include "system/file_layer_layout.h"
#include "system/records.h"

using namespace recomp;
using namespace generated::system;

namespace {

constexpr uint32_t block_alignment = 64;
constexpr uint32_t header_size = 4;

// How the header word is stored in the file.
enum class Header {
    little_endian,
    native
};

uint32_t round_up_to_word(uint32_t bytes) {
    return static_cast<uint32_t>((static_cast<int32_t>(bytes + 3) >> 2) << 2);
}

// Where the file goes in its block: the offset and the block's size. The file is read so that
// it ends at the end of the unpacked data (rounded up to a word), so unpacking front to back
// never overtakes the bytes still to be read. A file longer than its unpacked data would start
// before the block that way, and the game reads it there, over what lies before the block; here
// it is read behind the unpacked data instead, in a block that holds both.
struct BlockLayout {
    uint32_t file_offset;
    uint32_t block_size;
};
BlockLayout block_layout(uint32_t unpacked_size, uint32_t file_size) {
    uint32_t offset = round_up_to_word(unpacked_size - file_size);
    if (static_cast<int32_t>(offset) >= 0) {
        return {offset, unpacked_size + header_size};
    }
    uint32_t behind = round_up_to_word(unpacked_size);
    return {behind, behind + file_size};
}

// The loader's frame: the file handle, then the header word read into it.
namespace load_frame {
constexpr uint32_t handle = 0x10;
constexpr uint32_t header_word = handle + file_handle::size_of;
constexpr uint32_t size = header_word + header_size;
}  // namespace load_frame

// Loads the packed file at `path` into a new block of the game heap and unpacks it there; the
// block. Neither the file layer's nor the heap's answers are checked: the game loads only
// files the cartridge holds.
uint32_t load_packed_file(uint8_t* rdram, recomp_context* ctx, uint32_t path, Header header) {
    StackFrame frame(rdram, ctx, load_frame::size);
    uint32_t handle = frame.address(load_frame::handle);
    uint32_t header_word = frame.address(load_frame::header_word);
    call_routine(rdram, ctx, func_80076674, handle, path);
    call_routine(rdram, ctx, func_80076A8C, handle, header_word, header_size);
    uint32_t unpacked_size = load_u32(rdram, header_word);
    if (header == Header::little_endian) {
        unpacked_size = call_routine(rdram, ctx, func_8002FF94, unpacked_size);
    }
    uint32_t file_size = load_u32(rdram, handle + file_handle::file_size);
    call_routine(rdram, ctx, func_800769D8, handle, 0, 0);

    BlockLayout layout = block_layout(unpacked_size, file_size);
    uint32_t block = call_routine(rdram, ctx, func_800780CC, game_heap, layout.block_size, block_alignment);
    uint32_t packed = block + layout.file_offset;
    call_routine(rdram, ctx, func_80076A8C, handle, packed, file_size);
    call_routine(rdram, ctx, func_800768DC, handle);
    uint32_t size_limit = unpacked_size + header_size;
    if (header == Header::little_endian) {
        store_u32(rdram, packed, unpacked_size);
        size_limit = unpacked_size;
    }
    call_routine(rdram, ctx, func_80019D40, file_size, packed, size_limit, block);
    return block;
}

uint32_t string_end(const uint8_t* rdram, uint32_t text) {
    while (load_u8(rdram, text) != 0) {
        ++text;
    }
    return text;
}

}  // namespace

// Word a0 with its four bytes in reverse order: a little-endian word of a file in the
// console's order, and back.
extern "C" void func_8002FF94(uint8_t* rdram, recomp_context* ctx) {
    uint32_t word = argument(rdram, ctx, 0);
    set_result(ctx, (word << 24) | ((word << 8) & 0x00FF0000) | ((word >> 8) & 0x0000FF00) | (word >> 24));
}

// Loads the packed file whose path is at a0 (its header little-endian) into a new block of the
// game heap, unpacked; v0 = the block.
extern "C" void func_80036750(uint8_t* rdram, recomp_context* ctx) {
    uint32_t path = argument(rdram, ctx, 0);
    set_result(ctx, load_packed_file(rdram, ctx, path, Header::little_endian));
}

// The same for a packed file whose header is a native word; the decoder accepts up to four
// bytes more than the header says.
extern "C" void func_80036690(uint8_t* rdram, recomp_context* ctx) {
    uint32_t path = argument(rdram, ctx, 0);
    set_result(ctx, load_packed_file(rdram, ctx, path, Header::native));
}

// 1 when the string at a0 ends with the string at a1 (an empty one always does), else 0.
extern "C" void func_8003662C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t text = argument(rdram, ctx, 0);
    uint32_t suffix = argument(rdram, ctx, 1);
    uint32_t text_end = string_end(rdram, text);
    uint32_t suffix_end = string_end(rdram, suffix);
    if (text_end - text < suffix_end - suffix) {
        set_result(ctx, 0);
        return;
    }
    while (suffix_end != suffix) {
        if (load_u8(rdram, --text_end) != load_u8(rdram, --suffix_end)) {
            set_result(ctx, 0);
            return;
        }
    }
    set_result(ctx, 1);
}
