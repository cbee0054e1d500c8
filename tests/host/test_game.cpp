// A small game shaped like the real one's boot and frame loop: the boot routine starts an
// idle thread at priority 10, which creates the main thread and drops to priority 0 so that
// the main thread runs; the main thread waits on a retrace queue and, per retrace, reads the
// controllers, swaps the shown framebuffer and submits one graphics task with a microcode of
// its own, whose display list draws the test scene (test_scene.h) into that framebuffer.
// Every console-library call goes through the routines bound at the library's addresses, as
// recompiled code calls them.
#include "test_game.h"

#include <array>
#include <cstddef>
#include <vector>

#include "generated/routines.h"
#include "multiplayer_setup_run.h"
#include "osrt/os_task.h"
#include "osrt/threads.h"
#include "osrt/vi.h"
#include "recomp/overlays.h"
#include "recomp/recomp.h"
#include "support/display_list_builder.h"
#include "test_scene.h"

namespace test_support {
namespace {

using namespace recomp;

// The test game's code: two thread entries at made-up console addresses.
constexpr uint32_t code_base = 0x80600000;
constexpr uint32_t idle_entry = code_base + 0x00;
constexpr uint32_t main_entry = code_base + 0x40;
static_assert(page_file_driver_address == code_base + 0x80);

// Its data (below the dummy framebuffers at 0x80700000).
constexpr uint32_t boot_stack_top = 0x803FFFF0;
constexpr uint32_t idle_thread = 0x80400000;  // thread records
constexpr uint32_t main_thread = 0x80400200;
constexpr uint32_t idle_stack_top = 0x80420000;
constexpr uint32_t main_stack_top = 0x80440000;
constexpr uint32_t retrace_queue = 0x80450000;
constexpr uint32_t retrace_slots = 0x80450020;
constexpr uint32_t retrace_slot_count = 8;
constexpr uint32_t frame_task = 0x80450100;  // one OSTask, rewritten every frame
constexpr uint32_t controller_queue = 0x80450300;
constexpr uint32_t controller_slots = 0x80450320;
constexpr uint32_t controller_pattern = 0x80450340;
constexpr uint32_t controller_statuses = 0x80450350;  // four 4-byte status records
constexpr uint32_t controller_pads = 0x80450360;      // four 6-byte pad records
constexpr uint32_t display_list = 0x80460000;         // the frame's display list, room for 1,024 commands
// The scene's records, written once before the first frame.
constexpr uint32_t model_matrix = 0x80470000;
constexpr uint32_t projection_matrix = 0x80470040;
constexpr uint32_t scene_viewport = 0x80470080;
constexpr uint32_t triangle_vertices = 0x80470100;
constexpr uint32_t rectangle_texture = 0x80471000;  // 16 x 16 RGBA16
constexpr uint32_t font_texture = 0x80472000;       // 128 x 7 RGBA16: glyph i in columns 8i to 8i + 4
constexpr uint32_t font_texture_width = 128;
constexpr uint32_t font_cell_width = 8;

// The two framebuffers the game shows in turn: the runtime's own, in its built-in video mode.
constexpr uint32_t framebuffer_first = osrt::dummy_framebuffer_first;
constexpr uint32_t framebuffer_second = osrt::dummy_framebuffer_second;

constexpr uint32_t idle_thread_id = 3;
constexpr uint32_t main_thread_id = 4;
constexpr uint32_t game_priority = 10;
constexpr uint32_t retrace_message = 0x2A;
constexpr uint32_t block = 1;

namespace scene = test_support::test_scene;
using namespace test_support::f3dex2;

// Other-mode values of the display list.
constexpr uint32_t cycle_one = 0;
constexpr uint32_t cycle_fill = 3;
constexpr uint32_t alpha_compare_threshold = 1;  // low word: drop texels whose alpha is under the blend alpha

// Creates a thread: record a0, id a1, entry a2, argument a3, stack top and priority on the stack.
void create_thread(uint8_t* rdram, recomp_context* ctx, uint32_t thread, uint32_t id, uint32_t entry,
                   uint32_t stack_top) {
    StackFrame frame(rdram, ctx, 0x18);
    frame.set_stack_argument(4, stack_top);
    frame.set_stack_argument(5, game_priority);
    call_routine(rdram, ctx, func_800876A0, thread, id, entry, 0);
}

// Console addresses as offsets into console memory, as the display-list builder writes records.
constexpr uint32_t memory_offset(uint32_t address) {
    return address - 0x80000000u;
}

uint32_t fill_word(scene::Colour5 colour) {
    const uint32_t pixel = scene::rgba5551(colour);
    return pixel << 16 | pixel;
}

uint32_t rgba8888(scene::Colour5 colour) {
    auto widen = [](uint8_t channel) {
        return static_cast<uint32_t>(channel << 3 | channel >> 2);
    };
    return widen(colour.r) << 24 | widen(colour.g) << 16 | widen(colour.b) << 8 | 0xFF;
}

// The index of `character`'s glyph in the font texture.
uint32_t glyph_index(char character) {
    return static_cast<uint32_t>(scene::glyph_of(character) - scene::font.data());
}

// The records the display list points at: the matrices and viewport that take a vertex (x, y)
// to pixel (x, y), the triangle's vertices and the two textures.
void write_scene_records(uint8_t* rdram) {
    // w = 480: x' = 3x - 480 and y' = 480 - 4y over w give x / 160 - 1 and 1 - y / 120, which
    // the viewport over the image takes back to (x, y).
    writeFixedMatrix(rdram, memory_offset(model_matrix), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    writeFixedMatrix(rdram, memory_offset(projection_matrix),
                     {3, 0, 0, 0, 0, -4, 0, 0, 0, 0, 7.5, 0, -480, 480, 0, 480});
    writeViewport(rdram, memory_offset(scene_viewport), scene::width, scene::height);
    for (uint32_t v = 0; v < scene::triangle.size(); ++v) {
        const scene::ShadedVertex& vertex = scene::triangle[v];
        writeVertex(rdram, memory_offset(triangle_vertices) + 16 * v, vertex.x, vertex.y, 0, rgba8888(vertex.colour));
    }
    for (uint32_t t = 0; t < scene::texture_size; ++t) {
        for (uint32_t s = 0; s < scene::texture_size; ++s) {
            store_u16(rdram, rectangle_texture + 2 * (t * scene::texture_size + s),
                      scene::rgba5551(scene::texel(s, t)));
        }
    }
    fill_console(rdram, font_texture, 0, font_texture_width * scene::glyph_height * 2);
    for (uint32_t g = 0; g < scene::font.size(); ++g) {
        for (uint32_t y = 0; y < scene::glyph_height; ++y) {
            for (uint32_t x = 0; x < scene::glyph_width; ++x) {
                if (scene::ink_at(scene::font[g], x, y)) {
                    store_u16(rdram, font_texture + 2 * (y * font_texture_width + g * font_cell_width + x),
                              scene::rgba5551(scene::ink));
                }
            }
        }
    }
}

// The commands that set one cycle type.
void set_cycle(std::vector<Command>& list, uint32_t cycle) {
    list.insert(list.end(), {pipeSync, setOtherModeH(20, 2, cycle << 20)});
}

void append(std::vector<Command>& list, const std::vector<Command>& commands) {
    list.insert(list.end(), commands.begin(), commands.end());
}

// The scene's display list drawing into `framebuffer`.
std::vector<Command> scene_commands(uint32_t framebuffer) {
    std::vector<Command> list = {setColorImage(framebuffer, scene::width),
                                 pipeSync,
                                 setOtherModeH(6, 2, 3u << 6),  // no colour dither
                                 setOtherModeH(12, 2, 0),       // point sampling
                                 setOtherModeH(14, 2, 0),       // no palette
                                 setOtherModeH(19, 1, 0),       // no texture perspective
                                 setOtherModeL(0),
                                 setScissor(0, 0, scene::width, scene::height)};
    // The background: a fill of the whole image.
    set_cycle(list, cycle_fill);
    list.insert(list.end(),
                {setFillColor(fill_word(scene::background)), fillRectangle(0, 0, scene::width - 1, scene::height - 1)});
    // The triangle through the vertex pipeline, its vertex colours blended.
    set_cycle(list, cycle_one);
    list.insert(list.end(), {combineShade, geometryMode(shade | smoothShading), viewport(scene_viewport),
                             loadProjection(projection_matrix), loadModelView(model_matrix),
                             vertices(triangle_vertices, 3), triangle(0, 1, 2)});
    // The textured rectangle, point-sampled in one cycle.
    list.push_back(pipeSync);
    append(list, loadTexture16(rectangle_texture, scene::texture_size, scene::texture_size));
    set_cycle(list, cycle_one);
    list.push_back(combineTexel0);
    const uint32_t extent = scene::texture_size * scene::texture_scale;
    const auto step = static_cast<int16_t>(1024 / scene::texture_scale);
    append(list, textureRectangle(scene::rectangle_left, scene::rectangle_top, scene::rectangle_left + extent,
                                  scene::rectangle_top + extent, 0, 0, step, step));
    // The text, one rectangle a glyph, point-sampled in one cycle at half a texel a pixel; the
    // alpha compare leaves the pixels of transparent texels.
    list.push_back(pipeSync);
    append(list, loadTexture16(font_texture, font_texture_width, scene::glyph_height));
    set_cycle(list, cycle_one);
    list.insert(list.end(), {setOtherModeL(alpha_compare_threshold), setBlendColor(0x00000080)});
    const auto glyph_step = static_cast<int16_t>(1024 / scene::glyph_scale);
    for (uint32_t i = 0; i < scene::text.size(); ++i) {
        if (scene::glyph_of(scene::text[i]) == nullptr) {
            continue;
        }
        const uint32_t left = scene::text_left + i * scene::glyph_advance;
        const auto s = static_cast<int16_t>(glyph_index(scene::text[i]) * font_cell_width * 32);
        append(list, textureRectangle(left, scene::text_top, left + scene::glyph_width * scene::glyph_scale,
                                      scene::text_top + scene::glyph_height * scene::glyph_scale, s, 0, glyph_step,
                                      glyph_step));
    }
    list.insert(list.end(), {setOtherModeL(0), fullSync, endList});
    return list;
}

// The frame's task: the display list at `list` (`list_size` bytes) run by the test microcode.
void write_frame_task(uint8_t* rdram, uint32_t list, uint32_t list_size) {
    fill_console(rdram, frame_task, 0, sizeof(osrt::OSTask));
    store_u32(rdram, frame_task + offsetof(osrt::OSTask, type), osrt::graphics_task_type);
    store_u32(rdram, frame_task + offsetof(osrt::OSTask, ucode), test_microcode_text);
    store_u32(rdram, frame_task + offsetof(osrt::OSTask, ucode_size), test_microcode_text_size);
    store_u32(rdram, frame_task + offsetof(osrt::OSTask, ucode_data), test_microcode_data);
    store_u32(rdram, frame_task + offsetof(osrt::OSTask, ucode_data_size), test_microcode_data_size);
    store_u32(rdram, frame_task + offsetof(osrt::OSTask, data_ptr), list);
    store_u32(rdram, frame_task + offsetof(osrt::OSTask, data_size), list_size);
}

// The scene drawn into `framebuffer`: its display list written, then its task.
void write_scene_task(uint8_t* rdram, uint32_t framebuffer) {
    const std::vector<Command> list = scene_commands(framebuffer);
    for (uint32_t i = 0; i < list.size(); ++i) {
        store_u32(rdram, display_list + 8 * i, list[i].first);
        store_u32(rdram, display_list + 8 * i + 4, list[i].second);
    }
    write_frame_task(rdram, display_list, static_cast<uint32_t>(list.size() * 8));
}

// The frame of a page run: the game's page drawn into the framebuffer of this frame's parity.
void write_page_task(uint8_t* rdram, recomp_context* ctx) {
    FrameList list = draw_multiplayer_setup_frame(rdram, ctx);
    write_frame_task(rdram, list.address, list.size);
}

void write_test_microcode(uint8_t* rdram) {
    for (uint32_t i = 0; i < test_microcode_text_size / 4; ++i) {
        store_u32(rdram, test_microcode_text + 4 * i, test_microcode_text_word(i));
    }
    for (uint32_t i = 0; i < test_microcode_data_size / 4; ++i) {
        store_u32(rdram, test_microcode_data + 4 * i, test_microcode_data_word(i));
    }
}

// The game's controller read of one frame: start it (the runtime's input poll runs here), then
// take the pads' records.
void read_controllers(uint8_t* rdram, recomp_context* ctx) {
    call_routine(rdram, ctx, func_8008E210, controller_queue);
    call_routine(rdram, ctx, func_8008E298, controller_pads);
}

// Idle thread: starts the main thread, hands it the processor by dropping to priority 0, then
// delivers the host's messages for ever.
void test_game_idle(uint8_t* rdram, recomp_context* ctx) {
    create_thread(rdram, ctx, main_thread, main_thread_id, main_entry, main_stack_top);
    call_routine(rdram, ctx, func_80088AE0, main_thread);
    call_routine(rdram, ctx, func_800889F0, 0, 0);
    osrt::idle_thread_loop(rdram);
}

// Main thread: after every retrace, reads the controllers, shows the other of the two
// framebuffers and submits one graphics task drawing the scene (or, in a page run, the game's
// page) into it, for ever.
void test_game_main(uint8_t* rdram, recomp_context* ctx) {
    call_routine(rdram, ctx, func_80087670, retrace_queue, retrace_slots, retrace_slot_count);
    call_routine(rdram, ctx, func_8008D890, retrace_queue, retrace_message, 1);
    call_routine(rdram, ctx, func_80087670, controller_queue, controller_slots, 1);
    call_routine(rdram, ctx, func_8008E3F0, controller_queue, controller_pattern, controller_statuses);
    write_test_microcode(rdram);
    const bool page_run = multiplayer_setup_run_requested();
    if (page_run) {
        open_multiplayer_setup_page(rdram, ctx, framebuffer_first, framebuffer_second);
    } else {
        write_scene_records(rdram);
    }
    StackFrame frame(rdram, ctx, 0x18);
    uint32_t message = frame.address(0x10);
    uint32_t frames = 0;
    for (;;) {
        call_routine(rdram, ctx, func_80088730, retrace_queue, message, block);
        if (load_u32(rdram, message) == retrace_message) {
            read_controllers(rdram, ctx);
            const uint32_t framebuffer = (frames++ & 1) != 0 ? framebuffer_second : framebuffer_first;
            call_routine(rdram, ctx, func_8008DAB0, framebuffer);
            if (page_run) {
                write_page_task(rdram, ctx);
            } else {
                write_scene_task(rdram, framebuffer);
            }
            call_routine(rdram, ctx, func_8008D12C, frame_task);
        }
    }
}

// The patch section holding the thread entries and the page run's file driver. The runtime
// keeps pointers into it.
struct TestGameSection {
    std::array<overlays::FunctionTableEntry, 3> funcs = {{
        {test_game_idle, idle_entry - code_base, 0x40},
        {test_game_main, main_entry - code_base, 0x40},
        {page_file_driver, page_file_driver_address - code_base, 0x40},
    }};
    std::array<overlays::SectionTableEntry, 1> sections = {{
        {0, code_base, 0xC0, funcs.data(), funcs.size(), nullptr, 0, 0},
    }};
};

}  // namespace

void register_test_game_routines() {
    static TestGameSection section;
    overlays::register_patches(nullptr, 0, section.sections.data(), section.sections.size());
}

// Like the game's boot routine, it starts on a stack of its own.
void test_game_boot(uint8_t* rdram, recomp_context* ctx) {
    ctx->r29 = sign_extend(boot_stack_top);
    create_thread(rdram, ctx, idle_thread, idle_thread_id, idle_entry, idle_stack_top);
    call_routine(rdram, ctx, func_80088AE0, idle_thread);
}

}  // namespace test_support
