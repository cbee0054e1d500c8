// The nodes of a level: each node entry of the level body names an optional transform and one
// or more sub-lists of parts (a part is a material and a geometry). The node loop turns the
// entries into display lists in the list buffer, builds each transform and loads each part
// once, and fills a LevelNode record for the entries that have one. At the end of the build
// the level hook plants a call into the first node of kind 1.
//
// Where the game goes on regardless, the node loop and the part loader end the build with a
// message instead (see level_file_fault.h): node entries that run past the level block (the
// game reads on past it), an id beyond its table (the game indexes past the table), and lists
// that would pass the end of the list buffer (the game writes past it). A part without a
// material registers nothing with the material-call table; the game registers whatever command
// lies before its geometry call.
#include "generated/routines.h"
#include "levels/level_file_fault.h"
#include "levels/level_layout.h"
#include "levels/level_nodes.h"
#include "levels/level_resources.h"
#include "recomp/recomp.h"
#include "rendering/display_list_layout.h"
#include "world/world_layout.h"

using namespace recomp;
using namespace generated::levels;
using generated::rendering::fixed_matrix_size;
namespace world_cell = generated::world::world_cell;
namespace cell_packed = generated::world::cell_packed;

namespace {

constexpr uint32_t no_transform = 0xFFFF;
constexpr uint32_t no_material = 0xFFFF;
constexpr uint32_t node_kind_hooked = 1;

// A node entry's first two words.
struct NodeEntryHead {
    uint32_t w0;
    uint32_t w1;
    uint32_t transform() const {
        return w0 >> 16;
    }
    uint32_t sub_list_count() const {
        return w0 & 0x7F;
    }
    bool has_node() const {
        return (w0 & 0x80) != 0;
    }
};

// The part loader's frame: the part entry read from the file (8 bytes, as reads are rounded).
namespace part_frame {
constexpr uint32_t part_entry = 0x18;
constexpr uint32_t size = part_entry + 8;
}  // namespace part_frame

void write_command(uint8_t* rdram, uint32_t at, uint32_t first, uint32_t second) {
    store_u32(rdram, at, first);
    store_u32(rdram, at + 4, second);
}

// Reads the node entries of the level block in order, making sure they stay inside it.
class EntryReader {
public:
    EntryReader(const uint8_t* rdram, const LevelBlock& level)
        : rdram_(rdram), level_(level), cursor_(level.address + level_node_entries) {}

    NodeEntryHead head(uint32_t index) {
        need(8, index);
        NodeEntryHead head{load_u32(rdram_, cursor_), load_u32(rdram_, cursor_ + 4)};
        cursor_ += 8;
        return head;
    }
    // The part count of the sub-list that starts here: the high halfword of the word here.
    uint32_t part_count(uint32_t index) {
        need(4, index);
        return load_u16(rdram_, cursor_);
    }
    // The part id in the low halfword of the word here, after which the cursor moves on.
    uint32_t part(uint32_t index) {
        need(4, index);
        uint32_t part = load_u16(rdram_, cursor_ + 2);
        cursor_ += 4;
        return part;
    }

private:
    void need(uint32_t bytes, uint32_t index) const {
        uint32_t end = level_.address + level_.size;
        if (cursor_ > end || bytes > end - cursor_) {
            end_with_level_file_fault(rdram_,
                                      "node entry %u of level %u runs past the end of its level block (%u bytes)",
                                      index, level_.level, level_.size);
        }
    }

    const uint8_t* rdram_;
    LevelBlock level_;
    uint32_t cursor_;
};

// Fills the LevelNode at `slot` for an entry whose list starts at `list`: the entry's bits go
// into words A and B and the three bytes for the spatial tree; word B keeps its bits 0-20.
void fill_level_node(uint8_t* rdram, uint32_t slot, uint32_t list, const NodeEntryHead& entry, uint32_t draw_bits) {
    uint32_t w0 = entry.w0;
    uint32_t w1 = entry.w1;
    store_u32(rdram, slot + world_cell::link, 0);
    store_u32(rdram, slot + world_cell::display_list, list);
    uint32_t word_a =
        ((w1 >> 7) & 1) << 31 | ((w1 >> 6) & 1) << 30 | ((w1 >> 3) & 3) << 28 | ((w1 >> 1) & 3) << 26 | draw_bits << 24;
    store_u32(rdram, slot + world_cell::packed, word_a);
    uint32_t word_b = ((w0 >> 8) & 0x3F) << 26 | ((w0 >> 14) & 1) << 25 | ((w0 >> 15) & 1) << 24 | (w1 & 1) << 23 |
                      ((w1 >> 30) & 3) << 21;
    uint32_t kept = load_u32(rdram, slot + world_cell::type_word) & 0x001FFFFF;
    store_u32(rdram, slot + world_cell::type_word, kept | word_b);
    store_u8(rdram, slot + world_cell::tree_cell, static_cast<uint8_t>((w1 >> 24) & 0x3F));
    store_u8(rdram, slot + world_cell::tree_cell + 1, static_cast<uint8_t>(w1 >> 16));
    store_u8(rdram, slot + world_cell::tree_cell + 2, static_cast<uint8_t>(w1 >> 8));
}

// Records in word A of the node at `slot` where sub-list 1 or 2 starts, in commands from the
// node's list start.
void record_sub_list_offset(uint8_t* rdram, uint32_t slot, uint32_t sub_list, uint32_t offset_bytes) {
    uint32_t offset = (offset_bytes / level_command::size) & 0xFFF;
    uint32_t shift = sub_list == 1 ? 12 : 0;
    uint32_t word_a = load_u32(rdram, slot + world_cell::packed);
    store_u32(rdram, slot + world_cell::packed, (word_a & ~(0xFFFu << shift)) | offset << shift);
}

// The matrix of the entry's transform, built at W the first time it is named; 0 for none.
uint32_t entry_matrix(uint8_t* rdram, recomp_context* ctx, const NodeLoopFrame& frame, uint32_t transform) {
    if (transform == no_transform) {
        return 0;
    }
    uint32_t entry = resource_entry(rdram, transform_resources, transform);
    if (!is_loaded(load_u32(rdram, entry))) {
        uint32_t write = load_u32(rdram, frame.write_position);
        build_transform(rdram, ctx, frame, transform, write);
        store_u32(rdram, entry, write);
        store_u32(rdram, frame.write_position, write + fixed_matrix_size);
    }
    return load_u32(rdram, entry);
}

// Writes one sub-list at W: [matrix] [a call of each part] [end], with the parts it loads
// behind it; returns the position after them.
uint32_t write_sub_list(uint8_t* rdram, recomp_context* ctx, const NodeLoopFrame& frame, EntryReader& entries,
                        uint32_t index, uint32_t write, uint32_t matrix, uint32_t world_tint_enable) {
    uint32_t parts = entries.part_count(index);
    uint32_t matrix_bytes = matrix != 0 ? level_command::size : 0;
    check_list_room(rdram, write, matrix_bytes + level_command::size * (parts + 1), "the list of node entry %u", index);
    if (matrix != 0) {
        write_command(rdram, write, level_command::matrix_word, matrix);
        write += level_command::size;
    }
    store_u32(rdram, frame.part_position, write + level_command::size * (parts + 1));
    for (uint32_t j = 0; j < parts; ++j) {
        uint32_t part = entries.part(index);
        uint32_t entry = resource_entry(rdram, part_resources, part);
        if (!is_loaded(load_u32(rdram, entry))) {
            call_routine(rdram, ctx, func_801FAD50, frame.part_position, part, world_tint_enable, 0);
        }
        write_command(rdram, write, level_command::call_word, load_u32(rdram, entry));
        write += level_command::size;
    }
    write_command(rdram, write, level_command::end_word, 0);
    return load_u32(rdram, frame.part_position);
}

// The first command of `list` whose first byte is the end command's, searched from its second
// command unless its first one is an end command.
uint32_t material_list_end(const uint8_t* rdram, uint32_t list) {
    if (level_command::opcode(load_u32(rdram, list)) == level_command::end_list) {
        return list;
    }
    uint32_t command = list + level_command::size;
    while (level_command::opcode(load_u32(rdram, command)) != level_command::end_list) {
        command += level_command::size;
    }
    return command;
}

// The table entry of a part's material, or 0 when the part has none: its id is 0xFFFF or its
// stored size 0.
uint32_t material_entry_of(const uint8_t* rdram, uint32_t material) {
    if (material == no_material) {
        return 0;
    }
    uint32_t entry = resource_entry(rdram, material_resources, material);
    return resource_size(rdram, material_resources, material) != 0 ? entry : 0;
}

uint32_t node_kind(const uint8_t* rdram, uint32_t node) {
    return (load_u32(rdram, node + world_cell::packed) >> cell_packed::class_shift) & cell_packed::class_mask;
}

}  // namespace

namespace generated::levels {

uint32_t build_level_nodes(uint8_t* rdram, recomp_context* ctx, const NodeLoopFrame& frame, const LevelBlock& level,
                           uint32_t nodes) {
    uint32_t count = load_u32(rdram, level.address + level_node_count);
    uint32_t draw_bits = load_u8(rdram, level.address + level_header::node_draw_bits) & 3;
    uint32_t world_tint_enable = load_u32(rdram, level.address + level_header::world_tint_enable);
    EntryReader entries(rdram, level);
    uint32_t slot = nodes;
    for (uint32_t index = 0; index < count; ++index) {
        NodeEntryHead head = entries.head(index);
        uint32_t matrix = entry_matrix(rdram, ctx, frame, head.transform());
        uint32_t write = load_u32(rdram, frame.write_position);
        if (head.has_node()) {
            fill_level_node(rdram, slot, write, head, draw_bits);
        }
        store_u32(rdram, frame.node_list_table + 4 * index, write);
        uint32_t start = write;
        for (uint32_t sub_list = 0; sub_list < head.sub_list_count(); ++sub_list) {
            if (head.has_node() && (sub_list == 1 || sub_list == 2)) {
                record_sub_list_offset(rdram, slot, sub_list, write - start);
            }
            write = write_sub_list(rdram, ctx, frame, entries, index, write, matrix, world_tint_enable);
        }
        store_u32(rdram, frame.write_position, write);
        if (head.has_node()) {
            slot += world_cell::size;
        }
    }
    return slot;
}

}  // namespace generated::levels

// Load part: a0 = address of the write position P, a1 = part id, a2 = the level header's word
// +0x78 (for the material loader), a3 = base added to the called lists' addresses. Loads the
// part's material and geometry unless they are loaded, then writes the part's list at P: a
// call of the material (when the part has one), a call of the geometry and the end command;
// the part table then holds the list's address and P follows it.
extern "C" void func_801FAD50(uint8_t* rdram, recomp_context* ctx) {
    uint32_t position_word = argument(rdram, ctx, 0);
    uint32_t part = argument(rdram, ctx, 1);
    uint32_t world_tint_enable = argument(rdram, ctx, 2);
    uint32_t base = argument(rdram, ctx, 3);
    StackFrame frame(rdram, ctx, part_frame::size);

    uint32_t part_entry = resource_entry(rdram, part_resources, part);
    uint32_t local = frame.address(part_frame::part_entry);
    read_level_file(rdram, ctx, section_address(rdram, part_resources, 4 * part), local, 4);
    uint32_t material = load_u16(rdram, local);
    uint32_t geometry = load_u16(rdram, local + 2);

    uint32_t material_entry = material_entry_of(rdram, material);
    if (material_entry != 0 && !is_loaded(load_u32(rdram, material_entry))) {
        call_routine(rdram, ctx, func_801FAF24, position_word, material, world_tint_enable, base);
    }
    uint32_t geometry_entry = resource_entry(rdram, geometry_resources, geometry);
    if (!is_loaded(load_u32(rdram, geometry_entry))) {
        call_routine(rdram, ctx, func_801FB298, position_word, geometry, base);
    }

    uint32_t list = load_u32(rdram, position_word);
    store_u32(rdram, part_entry, list);
    uint32_t commands = material_entry != 0 ? 3 : 2;
    check_list_room(rdram, list, level_command::size * commands, "the list of part %u", part);
    uint32_t write = list;
    if (material_entry != 0) {
        write_command(rdram, write, level_command::call_word, load_u32(rdram, material_entry) + round_down_8(base));
        write += level_command::size;
    }
    write_command(rdram, write, level_command::call_word, load_u32(rdram, geometry_entry) + round_down_8(base));
    write += level_command::size;
    write_command(rdram, write, level_command::end_word, 0);
    write += level_command::size;
    if (material_entry != 0) {
        call_routine(rdram, ctx, func_80024248, list);
    }
    store_u32(rdram, position_word, write);
}

// Level hook: a0 = the LevelNode array. Clears the world record's texture scroll; then, at the
// first node of kind 1, replaces the command before the end of its first part's material list
// by a call of the two-command list at 0x800DDA80 and keeps that command's address in the
// world record for the scroll.
extern "C" void func_801FB668(uint8_t* rdram, recomp_context* ctx) {
    uint32_t nodes = argument(rdram, ctx, 0);
    store_u32(rdram, texture_scroll_time, 0);
    store_u32(rdram, texture_scroll_call, 0);
    uint32_t node = nodes;
    while (load_u32(rdram, node + world_cell::display_list) != 0 && node_kind(rdram, node) != node_kind_hooked) {
        node += world_cell::size;
    }
    uint32_t list = load_u32(rdram, node + world_cell::display_list);
    if (list == 0) {
        return;
    }
    uint32_t part_list = load_u32(rdram, list + 0x0C);
    uint32_t end = material_list_end(rdram, load_u32(rdram, part_list + 4));
    uint32_t planted = end - level_command::size;
    write_command(rdram, planted, level_command::call_word, level_hook_list);
    for (uint32_t hook_list : {level_hook_list, level_hook_list_copy}) {
        write_command(rdram, hook_list, level_command::noop_word, 0);
        write_command(rdram, hook_list + level_command::size, level_command::end_word, 0);
    }
    store_u32(rdram, texture_scroll_call, planted);
    for (uint32_t word : texture_scroll_offsets) {
        store_u32(rdram, word, 0);
    }
}
