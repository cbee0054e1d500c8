// The light of a 3D pass: one directional light, its direction a fixed point of the game's data
// turned by the current view's orientation, with a dim green ambient, written into the light
// record of the game state and loaded into the display list.
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "rendering/display_list.h"
#include "system/game_state_layout.h"
#include "world/player_view_layout.h"

using namespace recomp;
using namespace generated::rendering;
namespace player_view = generated::world::player_view;

namespace {

// The view whose orientation turns the light is the one play_stage (GameState +0xD8) names.
// Floats of the game's data: the direction's first coordinate and the other two.
constexpr uint32_t direction_first = 0x80097AF4;
constexpr uint32_t direction_rest = 0x80097AF8;

// The light record at view_light_record (24 bytes, the console's lighting format): the ambient
// colour and its copy, then the directional light's colour, its copy and its direction (signed
// bytes).
namespace light_record {
constexpr uint32_t ambient = 0x00;
constexpr uint32_t directional = 0x08;
constexpr uint32_t direction = 0x10;
}  // namespace light_record
constexpr uint32_t ambient = generated::system::view_light_record + light_record::ambient;
constexpr uint32_t directional = generated::system::view_light_record + light_record::directional;
constexpr uint32_t direction = generated::system::view_light_record + light_record::direction;
constexpr uint32_t ambient_colour = 0x00400000;      // R, G, B = 0x00, 0x40, 0x00, then 0
constexpr uint32_t directional_colour = 0x80808000;  // R, G, B = 0x80, 0x80, 0x80, then 0

// G_MOVEWORD of the light count (one directional light) and the G_MOVEMEMs that load the
// directional light into slot 1 and the ambient into slot 2; their addresses go as they are.
constexpr uint32_t set_light_count[2] = {0xDB020000, 0x00000018};
constexpr uint32_t load_light_1 = 0xDC08060A;
constexpr uint32_t load_light_2 = 0xDC08090A;

uint32_t direction_byte(float coordinate) {
    return static_cast<uint32_t>(trunc_w_s(coordinate)) & 0xFF;
}

// The light's frame: the point transform's three stack words, then the turned direction (three
// floats).
namespace light_frame {
constexpr uint32_t turned = 0x1C;
constexpr uint32_t size = turned + 12;
}  // namespace light_frame

}  // namespace

// Writes the current view's light into the light record and the display list.
extern "C" void func_80025F3C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t orientation = generated::world::player_views + player_view::rotation +
                           player_view::size * load_u32(rdram, generated::system::play_stage);
    float first = load_f32(rdram, direction_first);
    float rest = load_f32(rdram, direction_rest);
    StackFrame frame(rdram, ctx, light_frame::size);
    uint32_t turned = frame.address(light_frame::turned);
    frame.call(func_8008628C, orientation, first, rest, rest, turned, turned + 4, turned + 8);

    store_u32(rdram, ambient, ambient_colour);
    store_u32(rdram, ambient + 4, ambient_colour);
    store_u32(rdram, directional, directional_colour);
    store_u32(rdram, directional + 4, directional_colour);
    store_u32(rdram, direction,
              direction_byte(load_f32(rdram, turned)) << 24 | direction_byte(load_f32(rdram, turned + 4)) << 16 |
                  direction_byte(load_f32(rdram, turned + 8)) << 8);

    append_command(rdram, set_light_count[0], set_light_count[1]);
    append_command(rdram, load_light_1, directional);
    append_command(rdram, load_light_2, ambient);
}
