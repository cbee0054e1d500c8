// The text panel a running scene draws for its text events: the text render state and one line
// of text, the panels of one frame of a level stacked 12 units apart.
#include "frontend/hud_layout.h"
#include "generated/routines.h"
#include "levels/scene_layout.h"
#include "objects/player_layout.h"
#include "recomp/recomp.h"
#include "system/frame_records.h"
#include "system/video_layout.h"
#include "triggers/trigger_layout.h"

using namespace recomp;
using namespace generated::triggers;

namespace {

// Text panel record (scene data).
namespace panel {
constexpr uint32_t x = 0x04;     // u16, panel units
constexpr uint32_t y = 0x06;     // u16, panel units
constexpr uint32_t text = 0x0C;  // zero-terminated, with the text routine's escapes
constexpr uint32_t mode = 0x2C;  // byte
}  // namespace panel
constexpr uint8_t centred_mode = 2;
constexpr int32_t panel_spacing = 12;

// Panel units to screen pixels: the HUD's 2D scale in force.
using generated::frontend::hud_scale_x;
using generated::frontend::hud_scale_y;

// The panel's y: its own for the first panel of a frame, during a scene or outside a level;
// otherwise 12 below the frame's previous panel. Kept as the frame's panel position.
int32_t stacked_y(uint8_t* rdram, uint32_t record) {
    namespace system = generated::system;
    auto y = static_cast<int32_t>(load_u16(rdram, record + panel::y));
    int32_t previous = load_s32(rdram, text_panel_y);
    bool in_a_level_and_no_scene =
        load_u32(rdram, generated::levels::scene::scene_active) == 0 && load_u32(rdram, system::current_level) != 0;
    if (previous != 0 && in_a_level_and_no_scene) {
        y = previous + panel_spacing;
    }
    store_u32(rdram, text_panel_y, static_cast<uint32_t>(y));
    return y;
}

int32_t scaled(const uint8_t* rdram, int32_t units, uint32_t scale) {
    return trunc_w_s(cvt_s_w(units) * load_f32(rdram, scale));
}

}  // namespace

// Draws the text panel a0: its line of text at the panel's x and stacked y, centred (mode 2) or
// plain. v0 = 1; nothing is drawn and v0 is left as it was while the active player's menu page
// is open.
extern "C" void func_8001F820(uint8_t* rdram, recomp_context* ctx) {
    namespace rendering = generated::rendering;
    uint32_t record = argument(rdram, ctx, 0);
    int32_t y = stacked_y(rdram, record);
    if (generated::objects::menu_open(rdram)) {
        return;
    }
    call_routine(rdram, ctx, func_8005FAAC, rendering::display_list_head);
    auto x = static_cast<int32_t>(load_u16(rdram, record + panel::x));
    call_routine(rdram, ctx, func_8005E2CC, scaled(rdram, x, hud_scale_x), scaled(rdram, y, hud_scale_y));
    uint32_t text = record + panel::text;
    if (load_u8(rdram, record + panel::mode) == centred_mode) {
        float half_width = cvt_s_w(load_s32(rdram, generated::system::screen_width) / 2);
        float right = half_width + cvt_s_w(x) * load_f32(rdram, hud_scale_x);
        call_routine(rdram, ctx, func_8005EA70, rendering::display_list_head, text, 0u,
                     static_cast<uint32_t>(trunc_w_s(right)));
    } else {
        call_routine(rdram, ctx, func_8005E44C, rendering::display_list_head, text);
    }
    set_result(ctx, 1);
}
