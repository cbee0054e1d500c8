// The level's materials and what they load: a material is a texture id, a palette id and a
// display list that sets render state and loads the image; its texture and palette are loaded
// right behind it and their addresses patched into the list's image commands. Material lists
// of levels whose header asks for it are normalised to the renderer set-up the game expects.
//
// Where the game goes on regardless, these loaders end the build with a message instead (see
// level_file_fault.h): an id beyond its table (the game indexes past the table), a load that
// would pass the end of the list buffer and a packed texture larger than its input buffer (the
// game writes past them), and a packed texture the stream decoder refuses (the game leaves the
// space unwritten and advances by the stored size).
// An image command's patch that has no image command before it is skipped.
#include "generated/routines.h"
#include "levels/level_file_fault.h"
#include "levels/level_layout.h"
#include "levels/level_resources.h"
#include "recomp/recomp.h"

using namespace recomp;
using namespace generated::levels;

namespace {

// A material record: the texture and palette ids (-1 = none), then its display list.
namespace material_record {
constexpr uint32_t texture = 0x0;
constexpr uint32_t palette = 0x4;
constexpr uint32_t list = 0x8;
}  // namespace material_record
constexpr uint32_t no_resource = 0xFFFFFFFF;

// The material loader's frame: the load position E of its texture and palette.
namespace material_frame {
constexpr uint32_t load_position = 0x18;
constexpr uint32_t size = load_position + 4;
}  // namespace material_frame

// The normalisation's fixed replacements.
constexpr uint8_t cycle_type_shift = 10;
constexpr uint8_t render_mode_shift = 0;
constexpr uint32_t default_render_mode[] = {0xE200001C, 0x00552078};
constexpr uint32_t default_combiner[] = {0xFC121824, 0xFF33FFFF};
constexpr uint32_t cycle_type_words[] = {0xE3000A01, 0};
namespace replacement {
constexpr uint32_t size_of = 16;
constexpr uint32_t match = 0x0;
constexpr uint32_t words = 0x8;
}  // namespace replacement

// The second byte of a command as the normalisation reads it: bits 8-15 of the first word.
uint8_t shift_byte(uint32_t first_word) {
    return static_cast<uint8_t>(first_word >> 8);
}

void set_command(uint8_t* rdram, uint32_t command, const uint32_t (&words)[2]) {
    store_u32(rdram, command, words[0]);
    store_u32(rdram, command + 4, words[1]);
}

// The replacement of `command` in `table`, or `otherwise` when no entry matches both words.
void replace_from_table(uint8_t* rdram, uint32_t command, uint32_t table, const uint32_t (&otherwise)[2]) {
    uint32_t first = load_u32(rdram, command);
    uint32_t second = load_u32(rdram, command + 4);
    for (uint32_t entry = table; load_u32(rdram, entry + replacement::match) != 0; entry += replacement::size_of) {
        if (load_u32(rdram, entry + replacement::match) == first &&
            load_u32(rdram, entry + replacement::match + 4) == second) {
            copy_within_console(rdram, command, entry + replacement::words, level_command::size);
            return;
        }
    }
    set_command(rdram, command, otherwise);
}

// Loads resource `id` of `table` if it is not loaded yet, with `loader`(&E, id); returns its
// address, or 0 for the id -1.
uint32_t image_resource(uint8_t* rdram, recomp_context* ctx, const ResourceTable& table, uint32_t id,
                        recomp_func_t* loader, uint32_t position_word) {
    if (id == no_resource) {
        return 0;
    }
    uint32_t entry = resource_entry(rdram, table, id);
    if (!is_loaded(load_u32(rdram, entry))) {
        call_routine(rdram, ctx, loader, position_word, id);
    }
    return load_u32(rdram, entry);
}

// Unpacks texture `id`'s stream of `stored` bytes from the input buffer to `position`.
void unpack_texture(uint8_t* rdram, recomp_context* ctx, uint32_t id, uint32_t stored, uint32_t position) {
    uint32_t unpacked = load_u32(rdram, packed_input);
    if (unpacked != 0 && unpacked <= texture_unpack_limit) {
        check_list_room(rdram, position, unpacked, "texture %u", id);
    }
    if (call_routine(rdram, ctx, func_80019D40, stored, packed_input, texture_unpack_limit, position) != 0) {
        end_with_level_file_fault(rdram,
                                  "the stream decoder refuses texture %u: its unpacked size is %u bytes (1 to %u "
                                  "accepted)",
                                  id, unpacked, texture_unpack_limit);
    }
}

}  // namespace

// Material: a0 = address of the write position W, a1 = material id, a2 = the level header's
// word +0x78 (0: normalise the list), a3 = base added to the image addresses. Reads the
// material to W, loads its texture and palette behind it and patches their addresses into its
// list; W then follows them.
extern "C" void func_801FAF24(uint8_t* rdram, recomp_context* ctx) {
    uint32_t position_word = argument(rdram, ctx, 0);
    uint32_t id = argument(rdram, ctx, 1);
    uint32_t normalise_unless = argument(rdram, ctx, 2);
    uint32_t base = argument(rdram, ctx, 3);
    StackFrame frame(rdram, ctx, material_frame::size);

    uint32_t entry = resource_entry(rdram, material_resources, id);
    uint32_t size = resource_size(rdram, material_resources, id);
    uint32_t record = load_u32(rdram, position_word);
    check_list_room(rdram, record, round_up_8(size), "material %u", id);
    read_level_file(rdram, ctx, section_address(rdram, material_resources, load_u32(rdram, entry)), record, size);
    uint32_t list = record + material_record::list;
    if (normalise_unless == 0) {
        call_routine(rdram, ctx, func_801FB45C, list);
    }
    store_u32(rdram, entry, list);

    uint32_t loads = frame.address(material_frame::load_position);
    store_u32(rdram, loads, record + round_down_8(size));
    uint32_t texture = image_resource(rdram, ctx, texture_resources, load_u32(rdram, record + material_record::texture),
                                      func_801FB0CC, loads);
    uint32_t palette = image_resource(rdram, ctx, palette_resources, load_u32(rdram, record + material_record::palette),
                                      func_801FB1EC, loads);
    call_routine(rdram, ctx, func_801FB404, list, texture, palette, base);
    store_u32(rdram, position_word, load_u32(rdram, loads));
}

// Texture: a0 = address of the load position E, a1 = texture id. Reads the image to E (in a
// packed file: unpacks it there) and advances E by its size rounded down to a multiple of 4.
extern "C" void func_801FB0CC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t position_word = argument(rdram, ctx, 0);
    uint32_t id = argument(rdram, ctx, 1);
    uint32_t entry = resource_entry(rdram, texture_resources, id);
    uint32_t stored = resource_size(rdram, texture_resources, id);
    uint32_t position = load_u32(rdram, position_word);
    uint32_t cartridge = section_address(rdram, texture_resources, load_u32(rdram, entry));
    uint32_t size = stored;
    if (load_u32(rdram, level_packed) == 0) {
        check_list_room(rdram, position, round_up_8(stored), "texture %u", id);
        read_level_file(rdram, ctx, cartridge, position, stored);
    } else {
        if (stored > texture_input_size) {
            end_with_level_file_fault(rdram, "texture %u is stored in %u bytes, more than the %u-byte input buffer", id,
                                      stored, texture_input_size);
        }
        read_level_file(rdram, ctx, cartridge, packed_input, stored);
        unpack_texture(rdram, ctx, id, stored, position);
        size = load_u32(rdram, packed_input);
    }
    store_u32(rdram, entry, position);
    store_u32(rdram, position_word, position + round_down_4(size));
}

// Palette: a0 = address of the load position E, a1 = palette id. Reads the palette to E and
// advances E by its size rounded down to a multiple of 4.
extern "C" void func_801FB1EC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t position_word = argument(rdram, ctx, 0);
    uint32_t id = argument(rdram, ctx, 1);
    uint32_t entry = resource_entry(rdram, palette_resources, id);
    uint32_t size = resource_size(rdram, palette_resources, id);
    uint32_t position = load_u32(rdram, position_word);
    check_list_room(rdram, position, round_up_8(size), "palette %u", id);
    read_level_file(rdram, ctx, section_address(rdram, palette_resources, load_u32(rdram, entry)), position, size);
    store_u32(rdram, entry, position);
    store_u32(rdram, position_word, position + round_down_4(size));
}

// Image patch: a0 = material list, a1 = texture address, a2 = palette address, a3 = base. Up
// to the list's end command, a texture load (0xF3) sets the address of the image command
// (0xFD) before it to a1 + base, a palette load (0xF0) to a2 + base (base rounded down to a
// multiple of 8). A load with no image command before it has no command to patch and is
// skipped.
extern "C" void func_801FB404(uint8_t* rdram, recomp_context* ctx) {
    uint32_t list = argument(rdram, ctx, 0);
    uint32_t texture = argument(rdram, ctx, 1);
    uint32_t palette = argument(rdram, ctx, 2);
    uint32_t base = round_down_8(argument(rdram, ctx, 3));
    uint32_t image_command = 0;
    for (uint32_t command = list; level_command::opcode(load_u32(rdram, command)) != level_command::end_list;
         command += level_command::size) {
        uint8_t opcode = level_command::opcode(load_u32(rdram, command));
        if (opcode == level_command::set_image) {
            image_command = command;
        } else if (image_command != 0 && opcode == level_command::load_texture) {
            store_u32(rdram, image_command + 4, texture + base);
        } else if (image_command != 0 && opcode == level_command::load_palette) {
            store_u32(rdram, image_command + 4, palette + base);
        }
    }
}

// Material normalisation: a0 = material list. Up to its end command, sets the cycle type of an
// other-mode command that sets it, and replaces render modes and combiners by the overlay's
// replacement tables (or fixed defaults when the table has no entry for them).
extern "C" void func_801FB45C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t list = argument(rdram, ctx, 0);
    for (uint32_t command = list; level_command::opcode(load_u32(rdram, command)) != level_command::end_list;
         command += level_command::size) {
        uint32_t first = load_u32(rdram, command);
        switch (level_command::opcode(first)) {
            case level_command::other_mode_high:
                if (shift_byte(first) == cycle_type_shift) {
                    set_command(rdram, command, cycle_type_words);
                }
                break;
            case level_command::other_mode_low:
                if (shift_byte(first) == render_mode_shift) {
                    replace_from_table(rdram, command, blender_replacements, default_render_mode);
                }
                break;
            case level_command::combine:
                replace_from_table(rdram, command, combiner_replacements, default_combiner);
                break;
            default:
                break;
        }
    }
}
