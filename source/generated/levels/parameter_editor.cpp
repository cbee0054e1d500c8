// The in-game parameter editor's handlers: seven pages, each opening a menu of named fields of
// one record, a cursor over the fields, per-type printers and value steps, and record stepping.
// The game reaches every handler only through its page table, menu descriptors and per-type
// tables, and every call through those tables goes through the function lookup.
#include <cstdint>

#include "frontend/hud_layout.h"
#include "generated/routines.h"
#include "groups/group_layout.h"
#include "recomp/recomp.h"
#include "rendering/display_list_layout.h"
#include "system/text_calls.h"
#include "units/unit_layout.h"
#include "world/view_window_layout.h"

using namespace recomp;
namespace groups = generated::groups;
namespace scene_settings = generated::rendering::scene_settings;

namespace {

// Editor state.
constexpr uint32_t current_menu = 0x8009EF1C;  // 0 when no menu is open
constexpr uint32_t menu_title = 0x8014D8E0;
constexpr uint32_t cursor = 0x8014D8E4;
constexpr uint32_t value_base = 0x8014D8E8;   // 0 when there is no record
constexpr uint32_t editor_list = 0x8014D8EC;  // the display-list pointer the editor draws with
constexpr uint32_t selected_page = 0x8009EA88;
constexpr uint32_t page_open_handlers = 0x8009EA50;
constexpr uint32_t page_names = 0x8009EA6C;
constexpr uint32_t page_count = 7;

// Menu descriptor.
namespace menu {
constexpr uint32_t first_hook = 0x04;
constexpr uint32_t second_hook = 0x08;
constexpr uint32_t field_count = 0x0C;
constexpr uint32_t fields = 0x10;
constexpr uint32_t field_size = 16;
}  // namespace menu

namespace field {
constexpr uint32_t offset = 0x0;
constexpr uint32_t type = 0x4;
constexpr uint32_t parameter = 0x8;
constexpr uint32_t name = 0xC;
}  // namespace field

constexpr uint32_t printers = 0x8009EEB0;
constexpr uint32_t increase_routines = 0x8009EED4;
constexpr uint32_t decrease_routines = 0x8009EEF8;

constexpr uint32_t signed_format = 0x800972A0;
constexpr uint32_t unsigned_format = 0x800972A4;
constexpr uint32_t page_list_title = 0x80096C4C;
constexpr uint32_t print_buffer_size = 256;

constexpr uint32_t line_height = 11;
constexpr uint32_t first_line = 12;
constexpr uint32_t value_column = 100;

struct Colour {
    uint32_t r, g, b, a;
};
constexpr Colour yellow{255, 255, 0, 255};
constexpr Colour red{255, 0, 0, 255};
constexpr Colour white{255, 255, 255, 255};

void set_colour(uint8_t* rdram, recomp_context* ctx, Colour c) {
    generated::system::set_text_colour(rdram, ctx, c.r, c.g, c.b, c.a);
}

void print_at(uint8_t* rdram, recomp_context* ctx, uint32_t list_word, uint32_t x, uint32_t y, uint32_t text) {
    call_routine(rdram, ctx, func_8005E2CC, x, y);
    call_routine(rdram, ctx, func_8005E44C, list_word, text);
}

uint32_t field_record(const uint8_t* rdram, uint32_t index) {
    return load_u32(rdram, current_menu) + menu::fields + menu::field_size * index;
}

uint32_t field_count(const uint8_t* rdram) {
    return load_u32(rdram, load_u32(rdram, current_menu) + menu::field_count);
}

// A menu without fields has no field to move over or change.
bool menu_has_fields(const uint8_t* rdram) {
    return static_cast<int32_t>(field_count(rdram)) > 0;
}

// Calls the selected field's value step from `table` with the value's address and the field's
// parameter.
void step_selected_field(uint8_t* rdram, recomp_context* ctx, uint32_t table) {
    if (!menu_has_fields(rdram)) {
        return;
    }
    uint32_t record = field_record(rdram, load_u32(rdram, cursor));
    uint32_t type = load_u32(rdram, record + field::type);
    call_indirect(rdram, ctx, load_u32(rdram, table + 4 * type),
                  load_u32(rdram, value_base) + load_u32(rdram, record + field::offset),
                  load_u32(rdram, record + field::parameter));
}

void call_hook(uint8_t* rdram, recomp_context* ctx, uint32_t hook_offset) {
    uint32_t menu_descriptor = load_u32(rdram, current_menu);
    if (menu_descriptor == 0) {
        return;
    }
    uint32_t hook = load_u32(rdram, menu_descriptor + hook_offset);
    if (hook != 0) {
        call_indirect(rdram, ctx, hook);
    }
}

void run_page_open_handler(uint8_t* rdram, recomp_context* ctx) {
    call_indirect(rdram, ctx, load_u32(rdram, page_open_handlers + 4 * load_u32(rdram, selected_page)),
                  page_open_handlers);
}

// The value printer's frame: the 256-byte buffer the value is formatted into.
namespace print_frame {
constexpr uint32_t buffer = 0x10;
constexpr uint32_t size = buffer + print_buffer_size;
}  // namespace print_frame

// Formats the value with the format text of its sign into a 256-byte stack buffer and prints
// it at the text position with the editor's list pointer. Values up to 32 bits go as one
// 32-bit argument (sign- or zero-extended); the 64-bit pairs go as a 64-bit argument, which a
// 64-bit conversion prints in full. The game's format texts lie four bytes apart, so they hold
// a 32-bit conversion, which prints a pair's high word, as the game does.
template <typename Value>
void print_value(uint8_t* rdram, recomp_context* ctx, uint32_t format, Value value) {
    StackFrame frame(rdram, ctx, print_frame::size);
    uint32_t buffer = frame.address(print_frame::buffer);
    call_routine(rdram, ctx, func_800934C0, buffer, format, value);
    call_routine(rdram, ctx, func_8005E44C, editor_list, buffer);
}

uint32_t widened(int32_t value) {
    return static_cast<uint32_t>(value);
}

// An open handler: writes its field offsets into the descriptor's field records and opens the
// menu with the title and value base.
template <size_t N>
void open_menu(uint8_t* rdram, recomp_context* ctx, uint32_t descriptor, const uint32_t (&offsets)[N], uint32_t title,
               uint32_t base) {
    for (size_t i = 0; i < N; ++i) {
        store_u32(rdram, descriptor + menu::fields + menu::field_size * static_cast<uint32_t>(i) + field::offset,
                  offsets[i]);
    }
    call_routine(rdram, ctx, func_8001A640, descriptor, title, base);
}

uint32_t indexed_title(const uint8_t* rdram, uint32_t texts, uint32_t index_word) {
    return load_u32(rdram, texts + 4 * load_u32(rdram, index_word));
}

// A record table the next and previous handlers walk: the index word, the limit next runs
// below, the titles and where the value base of record i comes from.
struct RecordTable {
    uint32_t index_word;
    uint32_t limit;
    uint32_t titles;
    uint32_t bases;
    bool bases_are_words;  // the value base is the word at bases + 4i, else the address itself

    uint32_t base_of(const uint8_t* rdram, uint32_t i) const {
        return bases_are_words ? load_u32(rdram, bases + 4 * i) : bases + 4 * i;
    }
};

constexpr RecordTable table_1{0x8009EA8C, 5, 0x8009EA90, groups::object_type_table, true};
constexpr RecordTable table_2{0x8009EAEC, 5, 0x8009EAF4, groups::weapon_descriptors, true};
constexpr RecordTable table_4{0x8009EBCC, 16, 0x8009EBD0, groups::projectile_classes, true};
constexpr RecordTable table_5{0x8009EC4C, 11, 0x8009EC50, generated::units::unit_type_table, true};
constexpr RecordTable table_8{0x8009EAF0, 3, 0x8009ED34, generated::units::team_colour_tables, false};

void switch_record(uint8_t* rdram, recomp_context* ctx, const RecordTable& t, uint32_t i) {
    store_u32(rdram, t.index_word, i);
    call_routine(rdram, ctx, func_8001A65C, load_u32(rdram, t.titles + 4 * i), t.base_of(rdram, i));
}

void next_record(uint8_t* rdram, recomp_context* ctx, const RecordTable& t) {
    int32_t i = static_cast<int32_t>(load_u32(rdram, t.index_word));
    if (i < static_cast<int32_t>(t.limit)) {
        switch_record(rdram, ctx, t, static_cast<uint32_t>(i + 1));
    }
}

void previous_record(uint8_t* rdram, recomp_context* ctx, const RecordTable& t) {
    int32_t i = static_cast<int32_t>(load_u32(rdram, t.index_word));
    if (i > 0) {
        switch_record(rdram, ctx, t, static_cast<uint32_t>(i - 1));
    }
}

}  // namespace

// --- setters ----------------------------------------------------------------------------------

// Opens a menu: a0 descriptor, a1 title text, a2 value base.
extern "C" void func_8001A640(uint8_t* rdram, recomp_context* ctx) {
    store_u32(rdram, current_menu, argument(rdram, ctx, 0));
    store_u32(rdram, menu_title, argument(rdram, ctx, 1));
    store_u32(rdram, value_base, argument(rdram, ctx, 2));
}

// Switches the record, keeping the menu: a0 title text, a1 value base.
extern "C" void func_8001A65C(uint8_t* rdram, recomp_context* ctx) {
    store_u32(rdram, menu_title, argument(rdram, ctx, 0));
    store_u32(rdram, value_base, argument(rdram, ctx, 1));
}

// --- pages ------------------------------------------------------------------------------------

// Runs the selected page's open handler.
extern "C" void func_800190AC(uint8_t* rdram, recomp_context* ctx) {
    run_page_open_handler(rdram, ctx);
}

// Selects the next page (6 wraps to 0) and opens it.
extern "C" void func_800190E8(uint8_t* rdram, recomp_context* ctx) {
    store_u32(rdram, selected_page, (load_u32(rdram, selected_page) + 1) % page_count);
    run_page_open_handler(rdram, ctx);
}

// Selects the previous page (0 wraps to 6) and opens it.
extern "C" void func_80019134(uint8_t* rdram, recomp_context* ctx) {
    uint32_t page = load_u32(rdram, selected_page);
    store_u32(rdram, selected_page, page == 0 ? page_count - 1 : page - 1);
    run_page_open_handler(rdram, ctx);
}

// --- cursor, values and hooks ---------------------------------------------------------------

// Cursor down, at most to the last field. In a menu without fields the game moves the cursor to
// -1, and its value steps then read a field record outside the list; here nothing moves.
extern "C" void func_8001A818(uint8_t* rdram, recomp_context*) {
    if (!menu_has_fields(rdram)) {
        return;
    }
    int32_t next = static_cast<int32_t>(load_u32(rdram, cursor)) + 1;
    int32_t last = static_cast<int32_t>(field_count(rdram)) - 1;
    store_u32(rdram, cursor, static_cast<uint32_t>(next < last ? next : last));
}

// Cursor up, at least to field 0.
extern "C" void func_8001A84C(uint8_t* rdram, recomp_context*) {
    if (!menu_has_fields(rdram)) {
        return;
    }
    int32_t previous = static_cast<int32_t>(load_u32(rdram, cursor)) - 1;
    store_u32(rdram, cursor, static_cast<uint32_t>(previous > 0 ? previous : 0));
}

// Increases the selected field through its type's routine.
extern "C" void func_8001A870(uint8_t* rdram, recomp_context* ctx) {
    step_selected_field(rdram, ctx, increase_routines);
}

// Decreases the selected field through its type's routine.
extern "C" void func_8001A8D0(uint8_t* rdram, recomp_context* ctx) {
    step_selected_field(rdram, ctx, decrease_routines);
}

// The open menu's first hook.
extern "C" void func_8001A930(uint8_t* rdram, recomp_context* ctx) {
    call_hook(rdram, ctx, menu::first_hook);
}

// The open menu's second hook.
extern "C" void func_8001A964(uint8_t* rdram, recomp_context* ctx) {
    call_hook(rdram, ctx, menu::second_hook);
}

// --- printers: a0 = the value's address ---------------------------------------------------------

extern "C" void func_8001A998(uint8_t* rdram, recomp_context* ctx) {
    print_value(rdram, ctx, signed_format, widened(static_cast<int8_t>(load_u8(rdram, argument(rdram, ctx, 0)))));
}
extern "C" void func_8001A9D0(uint8_t* rdram, recomp_context* ctx) {
    print_value(rdram, ctx, signed_format, widened(load_s16(rdram, argument(rdram, ctx, 0))));
}
extern "C" void func_8001AA08(uint8_t* rdram, recomp_context* ctx) {
    print_value(rdram, ctx, signed_format, widened(load_s32(rdram, argument(rdram, ctx, 0))));
}
extern "C" void func_8001AA40(uint8_t* rdram, recomp_context* ctx) {
    print_value(rdram, ctx, signed_format, Word64{load_u64(rdram, argument(rdram, ctx, 0))});
}
extern "C" void func_8001AA7C(uint8_t* rdram, recomp_context* ctx) {
    print_value(rdram, ctx, unsigned_format, uint32_t{load_u8(rdram, argument(rdram, ctx, 0))});
}
extern "C" void func_8001AAB4(uint8_t* rdram, recomp_context* ctx) {
    print_value(rdram, ctx, unsigned_format, uint32_t{load_u16(rdram, argument(rdram, ctx, 0))});
}
extern "C" void func_8001AAEC(uint8_t* rdram, recomp_context* ctx) {
    print_value(rdram, ctx, unsigned_format, load_u32(rdram, argument(rdram, ctx, 0)));
}
extern "C" void func_8001AB24(uint8_t* rdram, recomp_context* ctx) {
    print_value(rdram, ctx, unsigned_format, Word64{load_u64(rdram, argument(rdram, ctx, 0))});
}

// --- drawing ------------------------------------------------------------------------------------

// The page list: a0 x, a1 y. The title in yellow, then the seven page names, the selected one
// in red. It draws into the frame's list.
extern "C" void func_80019178(uint8_t* rdram, recomp_context* ctx) {
    uint32_t x = argument(rdram, ctx, 0);
    uint32_t y = argument(rdram, ctx, 1);
    uint32_t list = generated::rendering::display_list_head;
    call_routine(rdram, ctx, func_8005FAAC, list);
    call_routine(rdram, ctx, func_8005E284, 0);
    set_colour(rdram, ctx, yellow);
    print_at(rdram, ctx, list, x, y, page_list_title);
    for (uint32_t i = 0; i < page_count; ++i) {
        set_colour(rdram, ctx, i == load_u32(rdram, selected_page) ? red : white);
        print_at(rdram, ctx, list, x, y + first_line + line_height * i, load_u32(rdram, page_names + 4 * i));
    }
}

// The open menu: a0 address of the caller's display-list pointer, a1 x, a2 y. The title in
// yellow; with a record, each field's name (the cursor's in red) and its value through its
// type's printer. The caller's pointer is advanced.
extern "C" void func_8001A670(uint8_t* rdram, recomp_context* ctx) {
    uint32_t caller_list = argument(rdram, ctx, 0);
    uint32_t x = argument(rdram, ctx, 1);
    uint32_t y = argument(rdram, ctx, 2);
    if (load_u32(rdram, current_menu) == 0) {
        return;
    }
    store_u32(rdram, editor_list, load_u32(rdram, caller_list));
    set_colour(rdram, ctx, yellow);
    print_at(rdram, ctx, editor_list, x, y, load_u32(rdram, menu_title));
    if (load_u32(rdram, value_base) != 0) {
        for (uint32_t i = 0; i < field_count(rdram); ++i) {
            uint32_t record = field_record(rdram, i);
            uint32_t line_y = y + first_line + line_height * i;
            set_colour(rdram, ctx, i == load_u32(rdram, cursor) ? red : white);
            print_at(rdram, ctx, editor_list, x, line_y, load_u32(rdram, record + field::name));
            call_routine(rdram, ctx, func_8005E2CC, x + value_column, line_y);
            call_indirect(rdram, ctx, load_u32(rdram, printers + 4 * load_u32(rdram, record + field::type)),
                          load_u32(rdram, value_base) + load_u32(rdram, record + field::offset));
        }
    }
    store_u32(rdram, caller_list, load_u32(rdram, editor_list));
}

// --- open handlers --------------------------------------------------------------------------------

extern "C" void func_80019274(uint8_t* rdram, recomp_context* ctx) {
    open_menu(rdram, ctx, 0x8009EAAC, {0x2C, 0x30, 0x32}, indexed_title(rdram, table_1.titles, table_1.index_word),
              table_1.base_of(rdram, 1));
}
extern "C" void func_80019374(uint8_t* rdram, recomp_context* ctx) {
    open_menu(rdram, ctx, 0x8009EB34, {0x20, 0x4E, 0x4C}, indexed_title(rdram, table_2.titles, table_2.index_word),
              table_2.base_of(rdram, 1));
}
extern "C" void func_80019474(uint8_t* rdram, recomp_context* ctx) {
    open_menu(rdram, ctx, 0x8009EB7C, {0, 4, 8, 12}, indexed_title(rdram, 0x8009EB78, 0x8009EB74),
              generated::world::view_scale_x);
}
extern "C" void func_800194E4(uint8_t* rdram, recomp_context* ctx) {
    open_menu(rdram, ctx, 0x8009EC0C, {0x18, 0x1C, 0x2A}, indexed_title(rdram, table_4.titles, table_4.index_word),
              table_4.base_of(rdram, 1));
}
extern "C" void func_800195E4(uint8_t* rdram, recomp_context* ctx) {
    open_menu(rdram, ctx, 0x8009EC7C, {0x0C, 0x0E, 0x10, 0x12},
              indexed_title(rdram, table_5.titles, table_5.index_word), table_5.base_of(rdram, 1));
}
extern "C" void func_800196EC(uint8_t* rdram, recomp_context* ctx) {
    open_menu(rdram, ctx, 0x8009ECD0, {0, 1, 2}, load_u32(rdram, 0x8009ECCC), scene_settings::fog_colour);
}
extern "C" void func_80019740(uint8_t* rdram, recomp_context* ctx) {
    open_menu(rdram, ctx, 0x8009ED14, {0}, load_u32(rdram, 0x8009ED10), scene_settings::far_distance);
}
extern "C" void func_80019784(uint8_t* rdram, recomp_context* ctx) {
    open_menu(rdram, ctx, 0x8009ED44, {0, 1, 2, 16, 17, 18, 32, 33, 34, 48, 49, 50},
              indexed_title(rdram, table_8.titles, table_8.index_word),
              table_8.base_of(rdram, load_u32(rdram, table_8.index_word)));
}
extern "C" void func_800198DC(uint8_t* rdram, recomp_context* ctx) {
    open_menu(rdram, ctx, 0x8009EE18, {6, 7, 8, 12, 16, 20}, load_u32(rdram, 0x8009EE14),
              load_u32(rdram, generated::frontend::level_map_record));
}

// --- record stepping --------------------------------------------------------------------------------

extern "C" void func_800192D0(uint8_t* rdram, recomp_context* ctx) {
    next_record(rdram, ctx, table_1);
}
extern "C" void func_80019324(uint8_t* rdram, recomp_context* ctx) {
    previous_record(rdram, ctx, table_1);
}
extern "C" void func_800193D0(uint8_t* rdram, recomp_context* ctx) {
    next_record(rdram, ctx, table_2);
}
extern "C" void func_80019424(uint8_t* rdram, recomp_context* ctx) {
    previous_record(rdram, ctx, table_2);
}
extern "C" void func_80019540(uint8_t* rdram, recomp_context* ctx) {
    next_record(rdram, ctx, table_4);
}
extern "C" void func_80019594(uint8_t* rdram, recomp_context* ctx) {
    previous_record(rdram, ctx, table_4);
}
extern "C" void func_80019648(uint8_t* rdram, recomp_context* ctx) {
    next_record(rdram, ctx, table_5);
}
extern "C" void func_8001969C(uint8_t* rdram, recomp_context* ctx) {
    previous_record(rdram, ctx, table_5);
}
extern "C" void func_80019840(uint8_t* rdram, recomp_context* ctx) {
    next_record(rdram, ctx, table_8);
}
extern "C" void func_80019890(uint8_t* rdram, recomp_context* ctx) {
    previous_record(rdram, ctx, table_8);
}

// --- empty handlers (table entries without an action) ------------------------------------------

extern "C" void func_800194D4(uint8_t*, recomp_context*) {}
extern "C" void func_800194DC(uint8_t*, recomp_context*) {}
extern "C" void func_80019730(uint8_t*, recomp_context*) {}
extern "C" void func_80019738(uint8_t*, recomp_context*) {}
extern "C" void func_80019774(uint8_t*, recomp_context*) {}
extern "C" void func_8001977C(uint8_t*, recomp_context*) {}
extern "C" void func_8001993C(uint8_t*, recomp_context*) {}
extern "C" void func_80019944(uint8_t*, recomp_context*) {}
