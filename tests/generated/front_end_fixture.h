#pragma once
// The front end's pages under test: every page record of the table points at recording test
// routines (one per page and slot, each logging its call into the shared CallLog and running
// the test's action), the routines of later work (the pak poll, the music player) stood in and
// logged, synthetic fonts and button sprites for the text the pages print (read back with
// text_fixture.h's reader), a game heap and an in-memory file device for the pictures the pages
// load, a clock the test moves, and on request the display lists a whole front-end frame writes.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "call_log.h"
#include "heap_fixture.h"
#include "memory_file_device.h"
#include "support/display_list_reader.h"
#include "support/test_clock.h"
#include "text_fixture.h"

namespace generated_test {

using Lines = std::vector<std::string>;
using test_support::Command;
using Commands = std::vector<Command>;

namespace front_end {
inline constexpr uint32_t pages = 0x800A7370;
inline constexpr uint32_t page = 0x800A736C;
inline constexpr uint32_t start_page = 0x800A728C;
inline constexpr uint32_t done = 0x80164058;
inline constexpr uint32_t help_shown = 0x800A7250;
inline constexpr uint32_t bundle = 0x80164038;
inline constexpr uint32_t page_time_high = 0x80163E80;
inline constexpr uint32_t page_time_low = 0x80163E84;
inline constexpr uint32_t main_menu_screen = 0x80164044;
inline constexpr uint32_t pak_flow_reason = 0x8009C05C;
inline constexpr uint32_t menu_controller = 0x800B9A54;
inline constexpr uint32_t pending_frames = 0x800A57D0;
inline constexpr uint32_t frame_skip_request = 0x80163CEC;
inline constexpr uint32_t display_list_head = 0x801013E8;
}  // namespace front_end

// What the front end's drawers write before images: the 2D set-up block, and the palette load of
// a colour-indexed image whose palette is at `palette`.
extern const Commands setup_2d_commands;
Commands palette_load_commands(uint32_t palette);
Commands joined(std::initializer_list<Commands> parts);

// The display lists, buffers, 320 × 240 screen and scheduler queue that the frame start and end
// work on, the lists at `list_buffer` (two buffers of 64 KiB), the scheduler's queue at
// `scheduler_queue`; frames are then run on the even frame's buffers. Message calls deliver
// directly from then on (the game thread's mark is set).
void prepare_frame_buffers(uint8_t* rdram, recomp_context* ctx, uint32_t list_buffer, uint32_t scheduler_queue);

// The slots of a page record.
enum Slot : uint32_t {
    enter = 0,
    draw = 1,
    first_update = 2,
    second_update = 3
};

class FrontEndTest : public heap_testing::HeapFixture {
public:
    static constexpr uint32_t page_count = 12;
    static constexpr uint32_t records = 0x80118000;    // page p's record at records + 16 p
    static constexpr uint32_t heap_size = 0x80000;     // from 0x80200000
    static constexpr uint32_t text_area = 0x80290000;  // strings the tests place
    static constexpr uint32_t scratch_list = 0x80340000;
    // The font file (three fonts) and the button-sprite file the text state holds.
    static constexpr uint32_t text_fonts = 0x802A0000;
    static constexpr uint32_t text_sprites = 0x802B0000;

    // The test routine of page p's slot s, which logs "enter 3 a0=80118030", "draw 3 a0=...",
    // "first 3 a0=..." or "second 3".
    static uint32_t page_routine(uint32_t page, Slot slot);
    static uint32_t record(uint32_t page) {
        return records + 16 * page;
    }
    void note(const std::string& line) {
        log.note(line);
    }
    // Logs "button edges cleared" when the controllers' pressed words were cleared since the
    // last page routine (checked before each page routine's line and at the end of run()).
    void note_cleared_edges();
    // A test routine that logs "callback a0=1".
    static constexpr uint32_t callback_routine = test_routine_base + 0x2000;

    // Readers of the text printed with the fonts and sprites at text_fonts and text_sprites, for
    // any test that installs them there (text::install_text).
    // Where the synthetic fonts put `text` centred between `left` and `right` in font `font` at
    // scale x `scale`.
    static uint32_t centred_x(const std::string& text, uint32_t font, uint32_t left = 0, uint32_t right = 320,
                              float scale = 1.0f);
    // The reader's line for `text` printed centred between `left` and `right` on row y in font
    // `font`, colour `colour` ("FFFFFFFF") and scale x `scale`.
    static std::string centred_line(uint32_t font, const std::string& colour, int32_t y, const std::string& text,
                                    uint32_t left = 0, uint32_t right = 320, float scale = 1.0f);
    // The text printed by the commands of `written` after the first `before` (the pictures drawn
    // before the text): the text reader's "text state", glyph-run and sprite lines, without the
    // lines of anything else written around them; glyphs_after leaves every glyph on its own
    // line, so that the position of each shows.
    static Lines text_after(const Commands& written, std::size_t before);
    static Lines glyphs_after(const Commands& written, std::size_t before);

protected:
    void SetUp() override;
    void TearDown() override;

    // Runs `action` after the line of page p's slot s is logged.
    void on_page(uint32_t page, Slot slot, std::function<void(uint8_t* rdram, recomp_context* ctx)> action);
    // Puts a game routine into page p's slot s.
    void set_page_slot(uint32_t page, Slot slot, uint32_t routine);

    // Writes the path string at the game-data address `path_address` and adds the packed file of
    // `content` under that path.
    void add_file(uint32_t path_address, const std::string& path, const std::vector<uint8_t>& content);
    // A bundle of `images` images, image n a 512-byte palette and 16 index bytes, with a pattern
    // that names it; the unpacked bytes.
    static std::vector<uint8_t> bundle_content(uint32_t images, uint8_t seed);
    bool holds(uint32_t address, const std::vector<uint8_t>& bytes) const {
        return snapshot(address, static_cast<uint32_t>(bytes.size())) == bytes;
    }
    uint32_t place_text(uint32_t address, const std::string& text);

    void set_buttons(uint16_t pressed);
    void arm_edge_marks();

    // The commands written from `start` up to the write pointer.
    Commands written_since(uint32_t start) const;
    // The same read back as text lines (text::describe).
    Lines printed_since(uint32_t start) const;
    // The text state's current font.
    uint32_t text_font() const {
        return recomp::load_u32(rdram, 0x8016A0C4);
    }
    // What the tiled image routine writes for the colour-indexed image whose palette is at
    // `palette`, w × h texels at (x, y), one to one in 32-texel tiles, at `scale`.
    Commands tiled_image(uint32_t palette, uint32_t x, uint32_t y, uint32_t w, uint32_t h, float scale);

    // The display lists, buffers, screen and scheduler queue that the frame start and end work
    // on; frames are then run on the even frame's buffers.
    void prepare_frames();
    // The graphics tasks posted to the scheduler's queue so far.
    uint32_t posted_tasks() const;
    static constexpr uint32_t list_buffer = 0x80300000;
    static constexpr uint32_t scheduler_queue = 0x80130000;

    CallLog log;
    MemoryFileDevice device;
    test_support::TestClock clock;

private:
    std::map<std::pair<uint32_t, uint32_t>, std::function<void(uint8_t*, recomp_context*)>> actions_;
    bool frames_prepared_ = false;

    friend void run_page_routine(uint32_t page, Slot slot, uint8_t* rdram, recomp_context* ctx);
};

}  // namespace generated_test
