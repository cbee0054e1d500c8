// The controller set-up page's enter routine, and the timed controller-pak poll of the pages.
#include <cstdint>

#include "frontend/front_end_layout.h"
#include "frontend/page_time.h"
#include "generated/routines.h"
#include "recomp/recomp.h"

using namespace recomp;
using namespace generated::frontend;

namespace {

// The page's image block (word) and its file's path (game data).
constexpr uint32_t setup_images = 0x80164000;
constexpr uint32_t setup_images_path = 0x80098C84;
// Each player's cursor row (four words); row 10 is the done row.
constexpr uint32_t setup_rows = 0x80163EC0;
constexpr uint32_t cursor_count = 4;
constexpr uint32_t done_row = 10;

constexpr uint32_t pak_poll_microseconds = 1000000;

}  // namespace

// Timed poll: from one second after the page time was started, polls the controller ports
// for paks every frame.
extern "C" void func_8003A730(uint8_t* rdram, recomp_context* ctx) {
    if (page_time_passed(rdram, ctx, pak_poll_microseconds)) {
        call_routine(rdram, ctx, func_80018514);
    }
}

// Controller set-up enter: loads the page's images, puts every player's cursor on the done
// row and hides the help panel.
extern "C" void func_8003A7BC(uint8_t* rdram, recomp_context* ctx) {
    store_u32(rdram, setup_images, call_routine(rdram, ctx, func_80036750, setup_images_path));
    for (uint32_t player = 0; player < cursor_count; ++player) {
        store_u32(rdram, setup_rows + 4 * player, done_row);
    }
    store_u8(rdram, menu_help_shown, 0);
}
