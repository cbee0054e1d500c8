/*
 * Routes the game's page calls into a log that tests can compare line by line. SetUp builds the
 * page table so that each slot leads to a small generated function, which passes its page and slot
 * to run_page_routine; that logs the call and runs the action registered with on_page. These
 * functions get only console memory and a context, so they find the fixture through the file-wide
 * pointer `active`, valid from SetUp to TearDown. Other helpers build expected command lists and
 * turn written ones into text lines. Tests that run whole frames must call prepare_frames first.
 */
#include "front_end_fixture.h"

#include <array>
#include <utility>

#include "display_list_fixture.h"
#include "game_runtime.h"
#include "generated/routines.h"
#include "music_player_watch.h"
#include "osrt/threads.h"
#include "recomp/calls.h"
#include "support/game_data_cartridge.h"

namespace generated_test {

// Declared outside the unnamed namespace so that it is the same function FrontEndTest names as a
// friend, which lets it read actions_.
void run_page_routine(uint32_t page, Slot slot, uint8_t* rdram, recomp_context* ctx);

namespace {

using recomp::store_f32;
using recomp::store_u16;
using recomp::store_u32;

// One fixture at a time can own this pointer; a page routine called while it is null would
// dereference null.
FrontEndTest* active = nullptr;

// With 12 pages the routines end at offset 0xBC from here, well below callback_routine at
// test_routine_base + 0x2000.
constexpr uint32_t page_routine_base = test_routine_base + 0x1000;
// Indexed by Slot, so the order must match that enum.
constexpr const char* slot_names[] = {"enter", "draw", "first", "second"};

// A plain function pointer cannot carry a page and slot, so each pair gets its own instance. The
// parameter Slot hides the enum of that name, hence the qualified cast.
template <uint32_t Page, uint32_t Slot>
void page_routine_function(uint8_t* rdram, recomp_context* ctx) {
    run_page_routine(Page, static_cast<generated_test::Slot>(Slot), rdram, ctx);
}

// Expands one flat index into page and slot: 13 becomes page 3, slot 1 (draw). The sequence length
// must be a multiple of 4 to cover whole pages.
template <std::size_t... Index>
std::vector<TestRoutine> page_routines(std::index_sequence<Index...>) {
    return {TestRoutine{FrontEndTest::page_routine(Index / 4, static_cast<Slot>(Index % 4)),
                        page_routine_function<Index / 4, Index % 4>}...};
}

bool is_text(const std::string& line) {
    return line == "text state" || line.rfind("font ", 0) == 0 || line.rfind("sprite ", 0) == 0;
}

Lines text_only(const Lines& lines) {
    Lines kept;
    for (const std::string& line : lines) {
        if (is_text(line)) {
            kept.push_back(line);
        }
    }
    return kept;
}

void run_callback(uint8_t* rdram, recomp_context* ctx) {
    active->note("callback a0=" + hex(recomp::argument(rdram, ctx, 0)));
}

// Routines of later work the pages call, with the arguments their log lines show.
const std::vector<LoggedRoutine> later_routines = {
    {0x80018514},  // controller-pak poll
};

}  // namespace

const Commands setup_2d_commands = {
    {0xE7000000, 0}, {0xE3000A01, 0}, {0xFCFFFFFF, 0xFFFCF279}, {0xE200001C, 0x0F0A4000}, {0xE3000C00, 0},
    {0xE3000F00, 0}, {0xE3001201, 0}, {0xE3001402, 0x00000C00}, {0xE3001001, 0x00008000},
};

// The palette is 256 entries of 16 bits, 512 bytes; the 0x3FC000 in the load command is the last
// entry's index, 255 << 14.
Commands palette_load_commands(uint32_t palette) {
    return {{0xFD100000, palette}, {0xE8000000, 0},          {0xF5000100, 0x07000000},
            {0xE6000000, 0},       {0xF0000000, 0x073FC000}, {0xE7000000, 0}};
}

Commands joined(std::initializer_list<Commands> parts) {
    Commands all;
    for (const Commands& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

void run_page_routine(uint32_t page, Slot slot, uint8_t* rdram, recomp_context* ctx) {
    // Runs before the line is noted, so a clearing that happened earlier appears ahead of this
    // call in the log.
    active->note_cleared_edges();
    std::string line = std::string(slot_names[slot]) + " " + std::to_string(page);
    if (slot != second_update) {
        line += " a0=" + hex(recomp::argument(rdram, ctx, 0));
    }
    active->note(line);
    auto action = active->actions_.find({page, slot});
    // A slot with no action, or with an empty one, is only logged; calling an empty std::function
    // would throw.
    if (action != active->actions_.end() && action->second) {
        action->second(rdram, ctx);
    }
}

uint32_t FrontEndTest::page_routine(uint32_t page, Slot slot) {
    return page_routine_base + 16 * page + 4 * slot;
}

void FrontEndTest::SetUp() {
    HeapFixture::SetUp();
    active = this;
    log.stand_in(later_routines);
    plant_watched_music_player(log, rdram, &ctx);
    // Makes 48 routines, four for each of the 12 pages.
    std::vector<TestRoutine> routines = page_routines(std::make_index_sequence<page_count * 4>{});
    routines.push_back({callback_routine, run_callback});
    device.install(rdram, &ctx, routines);
    text::install_text(rdram, text_fonts, 3, text_sprites);
    // A failed assertion leaves SetUp here, before the page table is filled.
    ASSERT_EQ(create(heap_size), 1u);
    // Two levels: the table entry holds the record's address, and the record's four words hold the
    // routine addresses in Slot order.
    for (uint32_t page = 0; page < page_count; ++page) {
        store_u32(rdram, front_end::pages + 4 * page, record(page));
        for (Slot slot : {enter, draw, first_update, second_update}) {
            set_page_slot(page, slot, page_routine(page, slot));
        }
    }
    store_u16(rdram, front_end::pending_frames, 1);  // the frame being built
    // Controller 2 keeps the buttons the tests set apart from controller 0, which carries the edge
    // marks.
    recomp::store_u8(rdram, front_end::menu_controller, 2);
    store_u32(rdram, front_end::display_list_head, scratch_list);
    arm_edge_marks();
}

// Controller 0 (not the menu controller) holds pressed words no test sets; the page switch's
// clearing of every controller's edges shows as their loss.
constexpr uint32_t edge_mark_controller = 0x8016B078;
constexpr uint32_t pressed_word_offsets[] = {0x06, 0x0C};

void FrontEndTest::arm_edge_marks() {
    for (uint32_t offset : pressed_word_offsets) {
        store_u16(rdram, edge_mark_controller + offset, 0xFFFF);
    }
}

void FrontEndTest::note_cleared_edges() {
    for (uint32_t offset : pressed_word_offsets) {
        // One mark still standing means the edges were not all cleared, so nothing is logged.
        if (recomp::load_u16(rdram, edge_mark_controller + offset) != 0) {
            return;
        }
    }
    note("button edges cleared");
    // Arming again makes the next clearing visible; several clearings between two checks yield one
    // line.
    arm_edge_marks();
}

void FrontEndTest::TearDown() {
    // The game thread mark lives outside the fixture, so it is undone here when prepare_frames has
    // set it, or it would carry over into later tests.
    if (frames_prepared_) {
        osrt::set_is_game_thread(false);
    }
    active = nullptr;
}

void FrontEndTest::on_page(uint32_t page, Slot slot, std::function<void(uint8_t* rdram, recomp_context* ctx)> action) {
    // A second call for the same page and slot replaces the earlier action.
    actions_[{page, slot}] = std::move(action);
}

void FrontEndTest::set_page_slot(uint32_t page, Slot slot, uint32_t routine) {
    // Replacing a slot's test routine also ends the logging of that slot.
    store_u32(rdram, record(page) + 4 * slot, routine);
}

void FrontEndTest::add_file(uint32_t path_address, const std::string& path, const std::vector<uint8_t>& content) {
    place_text(path_address, path);
    device.add_file(path, packed_game_file(content));
}

std::vector<uint8_t> FrontEndTest::bundle_content(uint32_t images, uint8_t seed) {
    constexpr uint32_t image_size = 512 + 16;
    // The bundle opens with one 32-bit offset per image. For two images the table takes 8 bytes,
    // and the images start at 8 and 536.
    uint32_t table = 4 * images;
    std::vector<uint8_t> bytes(table + images * image_size);
    for (uint32_t n = 0; n < images; ++n) {
        uint32_t offset = table + n * image_size;
        for (uint32_t k = 0; k < 4; ++k) {
            // Offsets are stored high byte first, the console's byte order.
            bytes[4 * n + k] = static_cast<uint8_t>(offset >> (24 - 8 * k));
        }
        for (uint32_t k = 0; k < image_size; ++k) {
            // Bytes climb by one over 16 and repeat; the start moves by 3 per image, so
            // neighbouring images differ. Sums past 255 wrap.
            bytes[offset + k] = static_cast<uint8_t>(seed + n * 3 + (k & 0x0F));
        }
    }
    return bytes;
}

uint32_t FrontEndTest::place_text(uint32_t address, const std::string& text) {
    // The size includes the terminating zero, which ends the string for the game's code.
    recomp::copy_to_console(rdram, address, text.c_str(), static_cast<uint32_t>(text.size() + 1));
    return address;
}

void FrontEndTest::set_buttons(uint16_t pressed) {
    uint32_t controller = recomp::load_u8(rdram, front_end::menu_controller);
    // Controller records are 124 bytes apart, so controller 2's pressed word is at 0x8016B176.
    store_u16(rdram, 0x8016B078 + 124 * controller + 6, pressed);
}

Commands FrontEndTest::written_since(uint32_t start) const {
    return test_support::commands_up_to_head(rdram, start);
}

Lines FrontEndTest::printed_since(uint32_t start) const {
    return text::describe(written_since(start), text_fonts, text_sprites);
}

uint32_t FrontEndTest::centred_x(const std::string& text, uint32_t font, uint32_t left, uint32_t right, float scale) {
    // Each character's width scaled and truncated, as the printer measures it.
    auto scaled = [scale](uint32_t pixels) {
        return static_cast<int32_t>(static_cast<float>(pixels) * scale);
    };
    int32_t width = 0;
    for (char c : text) {
        width += scaled(c == ' ' ? 3 : text::glyph_width(font));
    }
    // A 35-pixel text between 75 and 275 starts at 75 + 165 / 2 = 157. The signed division lets
    // text wider than the gap start left of `left`: 221 pixels there give -21 / 2 = -10, so 65.
    return left + static_cast<uint32_t>((static_cast<int32_t>(right - left) - width) / 2);
}

std::string FrontEndTest::centred_line(uint32_t font, const std::string& colour, int32_t y, const std::string& text,
                                       uint32_t left, uint32_t right, float scale) {
    return "font " + std::to_string(font) + " " + colour + " (" +
           std::to_string(centred_x(text, font, left, right, scale)) + "," + std::to_string(y) + ") '" + text + "'";
}

Lines FrontEndTest::text_after(const Commands& written, std::size_t before) {
    // `before` counts commands, not lines, and must not exceed the size of `written`.
    return text_only(
        text::describe(Commands(written.begin() + static_cast<long>(before), written.end()), text_fonts, text_sprites));
}

Lines FrontEndTest::glyphs_after(const Commands& written, std::size_t before) {
    return text_only(text::describe_glyphs(Commands(written.begin() + static_cast<long>(before), written.end()),
                                           text_fonts, text_sprites));
}

Commands FrontEndTest::tiled_image(uint32_t palette, uint32_t x, uint32_t y, uint32_t w, uint32_t h, float scale) {
    constexpr uint32_t pointer = 0x80350000;
    constexpr uint32_t list = 0x80360000;
    store_u32(rdram, pointer, list);
    // The routine advances the write pointer whose address it is given. A private pointer and list
    // leave the display list under test untouched. The indices follow the 512-byte palette.
    call_with(func_80002920, pointer, palette + 512, 2u, 1u, w, h, 32u, 32u, x, y, w, h, 0u, 0u, scale, scale);
    return test_support::commands_between(rdram, list, recomp::load_u32(rdram, pointer));
}

void prepare_frame_buffers(uint8_t* rdram, recomp_context* ctx, uint32_t list_buffer, uint32_t scheduler_queue) {
    osrt::set_is_game_thread(true);
    plant_projection_data(rdram);
    constexpr uint32_t main_capacity = 1000;
    for (uint32_t parity : {0u, 1u}) {
        uint32_t buffer = list_buffer + 0x10000 * parity;
        store_u32(rdram, 0x80163C38 + 4 * parity, buffer);
        // The alternate list starts behind the main one's 1000 commands, at offset 8000; with its
        // own 500 it ends at 12,000, inside the 64 KiB buffer.
        store_u32(rdram, 0x80163C40 + 4 * parity, buffer + 8 * main_capacity);
        store_u32(rdram, 0x80163CC0 + 4 * parity, 0x80400000 + 0x40000 * parity);  // colour buffers
    }
    store_u16(rdram, 0x80163C52, 500);         // the alternate list's capacity
    store_u32(rdram, 0x80163CE8, 0x80480000);  // the depth buffer
    store_u32(rdram, 0x801014F8, 0);           // the even frame
    store_u16(rdram, 0x80163D10, 0);
    store_u32(rdram, 0x8015FBF8, 320);
    store_u32(rdram, 0x8015FCCC, 240);
    store_u16(rdram, 0x80163C4C, 320);  // the view rectangle (0, 0) of 320 × 240
    store_u16(rdram, 0x80163C4E, 240);
    test_support::game_data::plant_values(rdram, test_support::game_data::frame_start_values());
    store_f32(rdram, 0x80141E0C, 10.0f);  // near and far planes
    store_f32(rdram, 0x80141E10, 5000.0f);
    make_queue(rdram, ctx, scheduler_queue, 8);
    store_u32(rdram, 0x80166DEC, scheduler_queue);
}

void FrontEndTest::prepare_frames() {
    frames_prepared_ = true;
    store_u32(rdram, 0x80142148, 2);  // a song fading out
    store_u32(rdram, 0x80142144, 0x66);
    // Uses the same song number, 0x66, as the word stored above.
    keep_playing(rdram, 4, 0x66);  // it keeps sounding: the frame start's music step leaves it fading
    prepare_frame_buffers(rdram, &ctx, list_buffer, scheduler_queue);
}

uint32_t FrontEndTest::posted_tasks() const {
    // The queue's count of waiting messages: one already received no longer counts, and the queue
    // holds at most 8.
    return recomp::load_u32(rdram, scheduler_queue + 0x08);
}

}  // namespace generated_test
