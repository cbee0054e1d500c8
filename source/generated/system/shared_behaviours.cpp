// Routines shared by the behaviours of several object kinds and unit types: drawing kinds 13,
// 24, 25 and 27 by their state, the two state changes, a box round an object tested against
// the world or pushed out of the units it overlaps, a group unit's behaviour record, the
// per-type routine tables, and the per-kind shared files loaded once per level.
#include <array>
#include <span>

#include "generated/routines.h"
#include "groups/group_layout.h"
#include "objects/object_layout.h"
#include "recomp/recomp.h"
#include "system/frame_records.h"
#include "units/unit_layout.h"

using namespace recomp;
using namespace generated::system;
namespace groups = generated::groups;
namespace units = generated::units;

namespace {

// The fields of a GameObject these routines use: the pool's header and the kinds' shared
// fields.
namespace object_field = generated::groups::kind_object;
namespace game_object = generated::objects::game_object;

// --- drawing by state ----------------------------------------------------------------------------

// The words the model drawer reads for the object it draws: the skeleton's two from the kind's
// skeleton words and the clip's first three from the state's entry.
constexpr std::array<uint32_t, 3> drawer_entry_words = {units::cur_clip_header, units::cur_clip_root_track,
                                                        units::cur_clip_keys};

// A drawn kind's level data: the two skeleton words its state routine copies and the per-state
// tables of entries (read by the state routine) and models (handed to the drawer).
struct DrawnKindData {
    uint32_t first_source;
    uint32_t second_source;
    uint32_t state_entries;
};
constexpr DrawnKindData kind_13_data{0x801CC510, 0x801CC524, 0x801D0B5C};
constexpr DrawnKindData kind_24_data{0x801CC518, 0x801CC52C, 0x801D3F00};
constexpr DrawnKindData kind_25_data{0x801CC514, 0x801CC528, 0x801D6D54};
constexpr DrawnKindData kind_27_data{0x801CC51C, 0x801CC530, 0x801DD46C};

struct DrawnKind {
    uint32_t kind;
    recomp_func_t* state_routine;
    uint32_t models;
    uint32_t model_slot;  // the drawer's part count
};
constexpr std::array<DrawnKind, 4> drawn_kinds = {{
    {13, func_80060320, 0x801D0B70, 32},
    {24, func_800603D8, 0x801D3F14, 33},
    {25, func_8006037C, 0x801D6D68, 34},
    {27, func_80060434, 0x801DD494, 35},
}};
// The drawer's options word: pose the parts too.
constexpr uint32_t drawer_pose_parts = 0x400;

// The draw's frame.
namespace draw_frame {
constexpr uint32_t size = 0x20;  // the game's frame, larger than the drawer's two stack arguments need
}  // namespace draw_frame

void set_drawer_words(uint8_t* rdram, const DrawnKindData& data, uint32_t state) {
    store_u32(rdram, units::skeleton_parents, load_u32(rdram, data.first_source));
    store_u32(rdram, units::skeleton_part_offsets, load_u32(rdram, data.second_source));
    uint32_t entry = load_u32(rdram, data.state_entries + 4 * state);
    for (uint32_t k = 0; k < drawer_entry_words.size(); ++k) {
        store_u32(rdram, drawer_entry_words[k], load_u32(rdram, entry + 4 * k));
    }
}

void clear_state_words(uint8_t* rdram, uint32_t object) {
    for (uint32_t k = 0; k < object_field::state_word_count; ++k) {
        store_u32(rdram, object + object_field::state_words + 4 * k, 0);
    }
}

// --- boxes ---------------------------------------------------------------------------------------

// A box is six floats: minimum x, y, z, then maximum x, y, z.
constexpr uint32_t box_size = 24;

// The frame of a box test: two boxes.
namespace box_frame {
constexpr uint32_t first_box = 0x18;
constexpr uint32_t second_box = first_box + box_size;
constexpr uint32_t size = second_box + box_size;
}  // namespace box_frame

// The units a pushed object is tested against are the group object list's; each object type's
// descriptor (the object type table's word) has its half extents x, y, z (floats).
using groups::object_type::box_extents;
constexpr uint32_t quarter_turn_shift = 14;
constexpr uint32_t eighth_turn = 0x2000;

// The unit's box from its type's half extents, with x and z exchanged when the unit's heading,
// rounded to the nearest quarter turn, is an odd number of quarter turns.
void write_unit_box(uint8_t* rdram, uint32_t unit, uint32_t box) {
    uint32_t descriptor = load_u32(rdram, groups::object_type_table + 4 * load_u32(rdram, unit + object_field::type));
    std::array<float, 3> extents;
    for (uint32_t axis = 0; axis < 3; ++axis) {
        extents[axis] = load_f32(rdram, descriptor + box_extents + 4 * axis);
    }
    uint32_t quarter = (load_u16(rdram, unit + object_field::heading) + eighth_turn) >> quarter_turn_shift;
    if ((quarter & 1) != 0) {
        std::swap(extents[0], extents[2]);
    }
    for (uint32_t axis = 0; axis < 3; ++axis) {
        float centre = load_f32(rdram, unit + object_field::position + 4 * axis);
        store_f32(rdram, box + 4 * axis, centre - extents[axis]);
        store_f32(rdram, box + 12 + 4 * axis, centre + extents[axis]);
    }
}

// --- behaviour record ----------------------------------------------------------------------------

// The spawn descriptor's words: path index (−1 for none), behaviour row and column.
constexpr uint32_t descriptor_path = 0x0C;
constexpr uint32_t descriptor_row = 0x10;
constexpr uint32_t descriptor_column = 0x14;
constexpr uint32_t no_path = 0xFFFFFFFF;
// The level's paths (path_nodes), 16 bytes each.
constexpr uint32_t path_size = 16;

namespace record_field {
constexpr uint32_t selectors = 0x00;  // packed rows and columns
constexpr uint32_t second = 0x04;     // loses its top four bits
constexpr uint32_t path = 0x08;
constexpr uint32_t path_index = 0x9F;  // byte
constexpr uint32_t flags = 0x9C;
constexpr std::array<uint32_t, 10> cleared_words = {0x64, 0x6C, 0x70, 0x74, 0x78, 0x88, 0x8C, 0x90, 0x94, 0x98};
}  // namespace record_field
// The selector bits kept: 0, 1, 30 and 31; the row goes to bits 26 and 18, the column to 22 and 14.
constexpr uint32_t kept_selector_bits = 0xC0000003;
constexpr uint32_t top_four_bits = 0xF0000000;
constexpr uint32_t flag_initialised = 0x1000;
constexpr uint32_t flags_cleared = 0x2000 | 0x4000;

// --- per-type routine tables ---------------------------------------------------------------------

using groups::follow_path_state_routine;
using groups::idle_state_routine;
using groups::routine_table_row_words;
constexpr uint32_t follow_path_row = 5;
constexpr uint32_t idle_row = 3;

// The table of a type that reads one (0 for the types that do not).
uint32_t type_table(uint32_t type) {
    switch (type) {
        case 1:
            return 0x800AFFB0;
        case 2:
            return 0x800B0050;
        case 3:
            return 0x800B00F0;
        case 7:
        case 8:
        case 10:
        case 17:
            return 0x800B0230;
        case 9:
            return groups::type_9_routine_table;
        case 11:
        case 16:
            return 0x800B02D0;
        default:
            return 0;
    }
}

bool type_follows_fixed_routines(uint32_t type) {
    switch (type) {
        case 4:
        case 5:
        case 6:
        case 12:
        case 13:
        case 14:
            return true;
        default:
            return false;
    }
}

// --- per-kind shared files -----------------------------------------------------------------------

// The handle words of the shared files (shared_file_handles), cleared at level start (the first
// is not a kind's).
constexpr uint32_t shared_file_handle_count = 6;

// A model record filled with the loaded file: its words +0x08 and +0x10 get handle + offset.
struct FilledRecord {
    uint32_t record;
    uint32_t offset;
};
constexpr std::array<uint32_t, 2> filled_record_words = {0x08, 0x10};

struct SharedFile {
    uint32_t kind;
    uint32_t handle;
    uint32_t path;  // the file's name (game data)
    recomp_func_t* loader;
    uint32_t loader_argument;
    std::span<const FilledRecord> records;
};
constexpr FilledRecord kind_13_records[] = {{0x800AFC2C, 0}, {0x800AFC78, 12}};
constexpr FilledRecord kind_14_records[] = {{0x800AFCC4, 0}};
constexpr FilledRecord kind_24_records[] = {{0x800AFBE0, 0}};
constexpr FilledRecord kind_25_records[] = {{0x800AFD10, 0}};
constexpr FilledRecord kind_27_records[] = {{0x800AFED8, 0}};
constexpr std::array<SharedFile, 5> shared_files = {{
    {13, 0x800AFA08, 0x8009A59C, func_800272D4, 2, kind_13_records},
    {14, 0x800AFA14, 0x8009A62C, func_80068C40, 1, kind_14_records},
    {24, 0x800AFA04, 0x8009A5E0, func_800272D4, 1, kind_24_records},
    {25, 0x800AFA0C, 0x8009A608, func_800272D4, 1, kind_25_records},
    {27, 0x800AFA10, 0x8009A5BC, func_800272D4, 1, kind_27_records},
}};

}  // namespace

// Draws an object of kind 13, 24, 25 or 27 in its state: the kind's state routine sets the
// drawer's words, then the model drawer draws the state's model (its v0 returned). Other kinds
// draw nothing and return 0.
extern "C" void func_80060490(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t passed = argument(rdram, ctx, 1);
    uint32_t kind = load_u32(rdram, object + game_object::kind);
    for (const DrawnKind& drawn : drawn_kinds) {
        if (drawn.kind != kind) {
            continue;
        }
        uint32_t state = load_u16(rdram, object + object_field::state);
        call_routine(rdram, ctx, drawn.state_routine, state);
        StackFrame frame(rdram, ctx, draw_frame::size);
        set_result(ctx, frame.call(func_80025770, drawn.model_slot, load_u32(rdram, drawn.models + 4 * state),
                                   object + object_field::state_words, passed, drawer_pose_parts,
                                   load_u32(rdram, object + object_field::private_block)));
        return;
    }
    set_result(ctx, 0);
}

// The drawer's words for state a0 of kinds 13, 25, 24 and 27.
extern "C" void func_80060320(uint8_t* rdram, recomp_context* ctx) {
    set_drawer_words(rdram, kind_13_data, argument(rdram, ctx, 0));
}
extern "C" void func_8006037C(uint8_t* rdram, recomp_context* ctx) {
    set_drawer_words(rdram, kind_25_data, argument(rdram, ctx, 0));
}
extern "C" void func_800603D8(uint8_t* rdram, recomp_context* ctx) {
    set_drawer_words(rdram, kind_24_data, argument(rdram, ctx, 0));
}
extern "C" void func_80060434(uint8_t* rdram, recomp_context* ctx) {
    set_drawer_words(rdram, kind_27_data, argument(rdram, ctx, 0));
}

// Object a0 enters state a1: its state words are cleared, unless it is already in that state.
extern "C" void func_800605AC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t state = argument(rdram, ctx, 1);
    if (load_u16(rdram, object + object_field::state) != state) {
        clear_state_words(rdram, object);
        store_u16(rdram, object + object_field::state, static_cast<uint16_t>(state));
    }
}

// Object a0 enters state a1 afresh: state words cleared, and a2 handed to the state-routine
// setter.
extern "C" void func_800605D4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t state = argument(rdram, ctx, 1);
    uint32_t value = argument(rdram, ctx, 2);
    store_u16(rdram, object + object_field::state, static_cast<uint16_t>(state));
    clear_state_words(rdram, object);
    call_routine(rdram, ctx, func_80061A88, object, value);
}

// The box at a1: the object's position ∓ the half size a2 on every axis.
extern "C" void func_80060604(uint8_t* rdram, recomp_context* ctx) {
    auto [object, box, half] = read_arguments<uint32_t, uint32_t, float>(rdram, ctx);
    for (uint32_t axis = 0; axis < 3; ++axis) {
        float centre = load_f32(rdram, object + object_field::position + 4 * axis);
        store_f32(rdram, box + 4 * axis, centre - half);
        store_f32(rdram, box + 12 + 4 * axis, centre + half);
    }
}

// With one player, the world query on the box of half size a1 round the object (its v0);
// with more players 1, without a query.
extern "C" void func_80060654(uint8_t* rdram, recomp_context* ctx) {
    auto [object, half] = read_arguments<uint32_t, float>(rdram, ctx);
    if (load_u32(rdram, player_count) != 1) {
        set_result(ctx, 1);
        return;
    }
    StackFrame frame(rdram, ctx, box_frame::size);
    uint32_t box = frame.address(box_frame::first_box);
    frame.call(func_80060604, object, box, half);
    set_result(ctx, frame.call(func_80007AD4, box, frame.address(box_frame::second_box)));
}

// Pushes the object out of the first unit of the unit list (other than itself) whose box its
// own box of half size a1 overlaps, and returns 1; 0 when it overlaps none. The count is read
// again before every test.
extern "C" void func_800606A8(uint8_t* rdram, recomp_context* ctx) {
    auto [object, half] = read_arguments<uint32_t, float>(rdram, ctx);
    StackFrame frame(rdram, ctx, box_frame::size);
    uint32_t own_box = frame.address(box_frame::first_box);
    uint32_t unit_box = frame.address(box_frame::second_box);
    frame.call(func_80060604, object, own_box, half);
    for (int32_t i = 0; i < load_s32(rdram, groups::group_object_count); ++i) {
        uint32_t unit = load_u32(rdram, groups::group_object_list + 4 * static_cast<uint32_t>(i));
        if (unit == object) {
            continue;
        }
        write_unit_box(rdram, unit, unit_box);
        if (frame.call(func_8000C4B0, own_box, unit_box) != 0) {
            frame.call(func_8005BF10, object + object_field::position, own_box, unit + object_field::position,
                       unit_box);
            frame.call(func_80060604, object, own_box, half);
            set_result(ctx, 1);
            return;
        }
    }
    set_result(ctx, 0);
}

// Initialises the behaviour record at the object's +0x44 (none: nothing) from the spawn
// descriptor a1: its rows and columns, its path, and cleared progress words and flags.
extern "C" void func_800608C4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t descriptor = argument(rdram, ctx, 1);
    uint32_t record = load_u32(rdram, object + object_field::link);
    if (record == 0) {
        return;
    }
    uint32_t row = load_u32(rdram, descriptor + descriptor_row) & 0xF;
    uint32_t column = load_u32(rdram, descriptor + descriptor_column) & 0xF;
    uint32_t selectors = load_u32(rdram, record + record_field::selectors) & kept_selector_bits;
    store_u32(rdram, record + record_field::selectors, selectors | row << 26 | column << 22 | row << 18 | column << 14);
    store_u32(rdram, record + record_field::second, load_u32(rdram, record + record_field::second) & ~top_four_bits);
    uint32_t path = load_u32(rdram, descriptor + descriptor_path);
    store_u32(rdram, record + record_field::path, path == no_path ? 0 : load_u32(rdram, path_nodes) + path_size * path);
    store_u8(rdram, record + record_field::path_index, 0);
    for (uint32_t word : record_field::cleared_words) {
        store_u32(rdram, record + word, 0);
    }
    uint32_t flags = load_u32(rdram, record + record_field::flags);
    store_u32(rdram, record + record_field::flags, (flags | flag_initialised) & ~flags_cleared);
}

// The routine or table word of type a0 for row a1 and column a2: the type's table word, the
// path follower for row 5 and the idle routine for row 3 of the types without a table, and 0
// for type 15 and types outside 1..17. Row and column are not checked.
extern "C" void func_80060A00(uint8_t* rdram, recomp_context* ctx) {
    uint32_t type = argument(rdram, ctx, 0);
    uint32_t row = argument(rdram, ctx, 1);
    uint32_t column = argument(rdram, ctx, 2);
    uint32_t value = 0;
    if (type_follows_fixed_routines(type)) {
        value = row == follow_path_row ? follow_path_state_routine : row == idle_row ? idle_state_routine : 0;
    } else if (uint32_t table = type_table(type); table != 0) {
        value = load_u32(rdram, table + 4 * (routine_table_row_words * row + column));
    }
    set_result(ctx, value);
}

// Level start: forgets the kinds' shared files.
extern "C" void func_80060AC0(uint8_t* rdram, recomp_context*) {
    for (uint32_t k = 0; k < shared_file_handle_count; ++k) {
        store_u32(rdram, shared_file_handles + 4 * k, 0);
    }
}

// Loads kind a0's shared file unless this level already did, and fills the kind's model
// records with it; kinds without a shared file do nothing.
extern "C" void func_80060AF4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t kind = argument(rdram, ctx, 0);
    for (const SharedFile& file : shared_files) {
        if (file.kind != kind || load_u32(rdram, file.handle) != 0) {
            continue;
        }
        uint32_t handle = call_routine(rdram, ctx, file.loader, file.path, file.loader_argument);
        store_u32(rdram, file.handle, handle);
        for (const FilledRecord& filled : file.records) {
            for (uint32_t word : filled_record_words) {
                store_u32(rdram, filled.record + word, handle + filled.offset);
            }
        }
    }
}
