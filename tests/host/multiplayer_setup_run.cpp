#include "multiplayer_setup_run.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "../generated/model_file_builder.h"
#include "frontend/front_end_layout.h"
#include "frontend/hud_layout.h"
#include "frontend/setup_layout.h"
#include "generated/routines.h"
#include "groups/group_layout.h"
#include "host/release_thread.h"
#include "multiplayer_setup_data.h"
#include "recomp/recomp.h"
#include "rendering/display_list_layout.h"
#include "support/game_data_cartridge.h"
#include "support/game_data_files.h"
#include "system/file_layer_layout.h"
#include "system/game_state_layout.h"
#include "system/records.h"
#include "system/scheduler_layout.h"
#include "system/video_layout.h"
#include "units/unit_layout.h"
#include "world/player_view_layout.h"

namespace test_support {
namespace {

using namespace recomp;
namespace frontend = generated::frontend;
namespace rendering = generated::rendering;
namespace system = generated::system;
using namespace multiplayer_setup;

MultiplayerSetupRun requested_run;

// ---- the run's own memory, above the test game's scene records ------------------------------

// Per frame parity 128 KiB: the main list, the alternate list behind it. The page's tiled
// pictures take several thousand commands.
constexpr uint32_t list_buffers = 0x80480000;
constexpr uint32_t list_buffer_size = 0x20000;
constexpr uint32_t main_list_commands = 12000;
constexpr uint16_t alternate_list_commands = 500;
constexpr uint32_t scheduler_queue = 0x804C0000;  // the frame end posts its task here
constexpr uint32_t scheduler_slots = 0x804C0020;
constexpr uint32_t scheduler_slot_count = 8;
constexpr uint32_t posted_task = 0x804C0040;  // the message received
constexpr uint32_t page_texts = 0x804C1000;   // the page's file names and choice names
constexpr uint32_t unit_types = 0x804C2000;   // one 8-byte unit type record per value
constexpr uint32_t pose_clip = 0x804C2100;    // the one pose set's parameters
constexpr uint32_t pose_clip_header = 0x804C2200;
constexpr uint32_t weapon_records = 0x804C2300;  // four 8-byte weapon descriptors
constexpr uint32_t heap_start = 0x804D0000;
constexpr uint32_t heap_end = 0x805F0000;

// The graphics task record the frame end fills: its display list and size.
constexpr uint32_t task_list = 0x40;
constexpr uint32_t task_list_size = 0x44;

// ---- the page's data: where the game reads it and what the run gives it ---------------------

constexpr uint32_t page_image_path = 0x80098CB0;
constexpr uint32_t model_count = 11;
// The second choice's values (11 words before the value names) and the values' tables, 12 of
// each (the start-up's defaults reach value 11).
constexpr uint32_t second_choice_count = 11;
constexpr uint32_t value_count = 12;
constexpr uint32_t light_direction = 0x80098CD0;   // two floats
constexpr uint32_t camera_constants = 0x80098CD8;  // two floats, then the view's +0xA4 word
constexpr uint32_t view_constant = 0x80098CE0;
constexpr uint32_t view_aspect = 0x80096160;
constexpr uint32_t light_length_numerator = 0x80099078;
constexpr uint32_t light_scale = 0x80098EE0;
constexpr uint32_t view_scissor_scale = 0x80097CC0;
constexpr uint32_t visibility_scale = 0x80097B0C;
constexpr uint32_t icon_pictures = 0x800A7F10;
constexpr uint32_t icon_x = 0x800A82D8;
constexpr uint32_t icon_y = 0x800A82E8;
constexpr uint32_t quadrant_words = 0x800A8328;  // left in the low half of each word
constexpr uint32_t quadrant_top_words = 0x800A8338;
constexpr uint32_t line_y = 0x800A82F8;
constexpr uint32_t line_left = 0x800A8308;
constexpr uint32_t line_right = 0x800A8318;
constexpr uint32_t ready_x = 0x800A8348;
constexpr uint32_t ready_y = 0x800A8358;
constexpr uint32_t ready_text = 0x80098D6C;
constexpr uint32_t first_choice_names = 0x800A7F34;
constexpr uint32_t value_names = 0x800A7FB4;
constexpr uint32_t third_choice_names = 0x800A82CC;
constexpr uint32_t pose_sets = 0x800A826C;
constexpr uint32_t animation_record = 0x800A83E4;  // the playback record, its rate word at +8
constexpr uint32_t animation_record_size = 12;
constexpr uint32_t weapon_types = 0x800A838C;
constexpr uint32_t hand_matrix = 0x800A839C;  // roll, pitch, heading, scale, x, y, z
constexpr uint32_t hand_point = 0x800A83B8;   // three floats
constexpr uint32_t reset_angle = 0x80098D74;
constexpr uint32_t reset_scale = 0x80098D78;
constexpr uint32_t joined_end_factor = 0x80098D7C;
constexpr uint32_t clock_reset_request = 0x800A841C;
constexpr uint32_t placement_position = 0x80163E00;  // three floats: where the characters stand

// The view rectangle's size the frame start reads (width, height halfwords).
constexpr uint32_t view_rect_size = 0x80163C4C;

// ---- the file device ---------------------------------------------------------------------------

// The files the device serves by their path after "rom:" (stored bytes), and its open files.
struct PageFiles {
    std::map<std::string, std::vector<uint8_t>> files;
    std::vector<std::string> handles;  // handle h names the file of entry h - 1 ("" once closed)
    uint32_t device = 0;               // the file layer's index of the device, which completions name
};
PageFiles page_files;

std::string text_at(const uint8_t* rdram, uint32_t address) {
    std::string text;
    for (uint8_t c; (c = load_u8(rdram, address)) != 0; ++address) {
        text += static_cast<char>(c);
    }
    return text;
}

void put_text(uint8_t* rdram, uint32_t address, const std::string& text) {
    copy_to_console(rdram, address, text.c_str(), static_cast<uint32_t>(text.size() + 1));
}

// ---- the page's data ---------------------------------------------------------------------------

// The file names and the choices' names, written one after another from `page_texts`.
class TextArea {
public:
    explicit TextArea(uint8_t* rdram) : rdram_(rdram) {}
    uint32_t place(const std::string& text) {
        uint32_t address = next_;
        put_text(rdram_, address, text);
        next_ += (static_cast<uint32_t>(text.size()) + 4) & ~3u;
        return address;
    }

private:
    uint8_t* rdram_;
    uint32_t next_ = page_texts;
};

// The page image and the eleven model files (one MeshList each; class 3 takes class 0's part
// lists), with their names where the enter routine reads them.
void add_page_files(uint8_t* rdram, TextArea& texts) {
    for (const game_data::GameFile& file : game_data::game_files()) {
        page_files.files[file.path] = game_data::stored_bytes(file);
    }
    put_text(rdram, page_image_path, "rom:pictures/mpsetup.pkd");
    page_files.files["pictures/mpsetup.pkd"] = game_data::packed_game_file(page_image());
    for (uint32_t k = 0; k < model_count; ++k) {
        const std::string name = "models/player" + std::to_string(k) + ".mdl";
        page_files.files[name] = generated_test::model_file(1);
        namespace field = generated::units::unit_model_file;
        uint32_t entry = generated::units::unit_model_files + field::size * k;
        store_u32(rdram, entry + field::name, texts.place("rom:" + name));
        store_u16(rdram, entry + field::loader_parameter, 1);
        store_u16(rdram, entry + field::shares_class_0, k == 3 ? 1 : 0);
    }
}

void write_choice_names(uint8_t* rdram, TextArea& texts) {
    const char* first_names[] = {"RED", "BLUE", "GREEN", "GOLD"};
    for (uint32_t k = 0; k < 4; ++k) {
        store_u32(rdram, first_choice_names + 4 * k, texts.place(first_names[k]));
    }
    for (uint32_t v = 0; v < value_count; ++v) {
        store_u32(rdram, value_names + 4 * v, texts.place("FIGHTER " + std::to_string(v)));
    }
    const char* third_names[] = {"EASY", "NORMAL", "HARD"};
    for (uint32_t k = 0; k < 3; ++k) {
        store_u32(rdram, third_choice_names + 4 * k, texts.place(third_names[k]));
    }
    put_text(rdram, ready_text, "READY");
}

// Each value's unit type draws the model of class value mod 11; every value poses with the one
// pose set, whose clip says nothing, at rate 0: the skeleton keeps its pose. The weapon of each
// first choice has no model of its own until the models are loaded (see give_weapons_models).
void write_scene_tables(uint8_t* rdram) {
    for (uint32_t s = 0; s < second_choice_count; ++s) {
        store_u32(rdram, frontend::mp_value_table + 4 * s, s);
    }
    for (uint32_t v = 0; v < value_count; ++v) {
        uint32_t type = unit_types + 8 * v;
        store_u32(rdram, generated::units::unit_type_table + 4 * v, type);
        store_u32(rdram, type + generated::units::unit_type::unit_class, v % model_count);
        store_u32(rdram, pose_sets + 8 * v, 0);
        store_u32(rdram, pose_sets + 8 * v + 4, 0);
    }
    fill_console(rdram, animation_record, 0, animation_record_size);
    store_u32(rdram, generated::units::anim_clip_table, pose_clip);
    store_u32(rdram, pose_clip, pose_clip_header);
    for (uint32_t k = 0; k < 4; ++k) {
        store_u32(rdram, weapon_types + 4 * k, k);
        store_u32(rdram, generated::groups::weapon_descriptors + 4 * k, weapon_records + 8 * k);
    }
    // The weapon draw carries the hand's point by the hand's matrix into the placement record's
    // position, where the next player's character is drawn: the hand at the origin keeps every
    // character there.
    const float hand[] = {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f};
    for (uint32_t k = 0; k < std::size(hand); ++k) {
        store_f32(rdram, hand_matrix + 4 * k, hand[k]);
    }
    for (uint32_t k = 0; k < 3; ++k) {
        store_f32(rdram, hand_point + 4 * k, 0.0f);
    }
    store_f32(rdram, reset_angle, 0.0f);
    store_f32(rdram, reset_scale, 1.0f);
    store_f32(rdram, joined_end_factor, 1.0f);
    store_u16(rdram, clock_reset_request, 1);
}

// Each first choice's icon and colour; each player's quadrant, icon position, lines and ready mark.
void write_player_layouts(uint8_t* rdram) {
    for (uint32_t c = 0; c < 4; ++c) {
        store_u8(rdram, icon_pictures + c, static_cast<uint8_t>(first_icon + c));
        store_u32(rdram, frontend::hud_colour_table + 4 * c, choice_colours[c]);
    }
    for (uint32_t p = 0; p < 4; ++p) {
        const PlayerLayout& l = player_layouts[p];
        store_u32(rdram, icon_x + 4 * p, l.icon_x);
        store_u32(rdram, icon_y + 4 * p, l.icon_y);
        store_u32(rdram, quadrant_words + 4 * p, static_cast<uint16_t>(l.left));
        store_u32(rdram, quadrant_top_words + 4 * p, static_cast<uint16_t>(l.top));
        store_u32(rdram, line_y + 4 * p, l.line_y);
        store_u32(rdram, line_left + 4 * p, l.line_left);
        store_u32(rdram, line_right + 4 * p, l.line_right);
        store_u32(rdram, ready_x + 4 * p, l.ready_x);
        store_u32(rdram, ready_y + 4 * p, l.ready_y);
    }
}

// The scene's camera and light (as the page's enter routine reads them) and the factors of the
// views' scissors and visibility tests, which the project's game data leaves out. The camera's
// focus is (-5, 5, 7) with no angles; its orbit distance is negative, as the game's cameras
// hold it (their pull-in brings distance + pull-in to minus the free length): the eye sits 120
// units along +z from the focus and looks back along -z at the characters at the origin.
void write_scene_constants(uint8_t* rdram) {
    store_f32(rdram, light_direction, 0.25f);
    store_f32(rdram, light_direction + 4, -0.5f);
    store_f32(rdram, camera_constants, 7.0f);
    store_f32(rdram, camera_constants + 4, 30.0f);
    store_f32(rdram, view_constant, -120.0f);
    store_f32(rdram, view_aspect, 4.0f / 3.0f);
    store_f32(rdram, light_length_numerator, 1.0f);
    store_f32(rdram, light_scale, 120.0f);
    store_f32(rdram, view_scissor_scale, 4.0f);
    store_f32(rdram, visibility_scale, 1.0f);
}

// The frame start's and end's buffers: the lists of both parities, the shown framebuffers, the
// screen and the queue the frame end posts its task to.
void prepare_frames(uint8_t* rdram, recomp_context* ctx, uint32_t framebuffer_first, uint32_t framebuffer_second) {
    const uint32_t framebuffers[] = {framebuffer_first, framebuffer_second};
    for (uint32_t parity = 0; parity < 2; ++parity) {
        uint32_t buffer = list_buffers + list_buffer_size * parity;
        store_u32(rdram, rendering::list_buffers + 4 * parity, buffer);
        store_u32(rdram, rendering::alt_list_buffers + 4 * parity,
                  buffer + rendering::command_size * main_list_commands);
        store_u32(rdram, rendering::framebuffers + 4 * parity, framebuffers[parity]);
    }
    store_u16(rdram, rendering::alt_list_capacity, alternate_list_commands);
    store_u32(rdram, rendering::depth_buffer, framebuffer_second);
    store_u32(rdram, system::screen_width, 320);
    store_u32(rdram, system::screen_height, 240);
    store_u16(rdram, view_rect_size, 320);
    store_u16(rdram, view_rect_size + 2, 240);
    store_f32(rdram, rendering::scene_settings::near_distance, 10.0f);
    store_f32(rdram, rendering::scene_settings::far_distance, 5000.0f);
    call_routine(rdram, ctx, func_80087670, scheduler_queue, scheduler_slots, scheduler_slot_count);
    store_u32(rdram, system::scheduler_command_queue, scheduler_queue);
}

// Each first choice's weapon is drawn with one of the loaded models.
void give_weapons_models(uint8_t* rdram) {
    for (uint32_t k = 0; k < 4; ++k) {
        store_u32(rdram, weapon_records + 8 * k + generated::groups::weapon_descriptor::model,
                  load_u32(rdram, frontend::mp_model_blocks + 4 * (k + 1)));
    }
}

// The scene view's eye, view matrix and projection and the placement's position, as the list
// file's scene line gives them.
void write_scene_line(std::ofstream& out, const uint8_t* rdram) {
    namespace view = generated::world::player_view;
    const uint32_t scene = generated::world::player_views;
    std::vector<uint32_t> floats;
    for (uint32_t k = 0; k < 3; ++k) {
        floats.push_back(scene + view::eye + 4 * k);
    }
    for (uint32_t matrix : {view::view_matrix, view::projection}) {
        for (uint32_t k = 0; k < 16; ++k) {
            floats.push_back(scene + matrix + 4 * k);
        }
    }
    for (uint32_t k = 0; k < 3; ++k) {
        floats.push_back(placement_position + 4 * k);
    }
    out << list_file_scene_prefix;
    char number[32];
    for (uint32_t address : floats) {
        std::snprintf(number, sizeof(number), " %.9g", load_f32(rdram, address));
        out << number;
    }
    out << '\n';
}

void write_list(const FrameList& list, const uint8_t* rdram, uint32_t frame) {
    std::ofstream out(requested_run.list_file, std::ios::app);
    out << list_file_frame_prefix << frame << '\n';
    write_scene_line(out, rdram);
    char line[20];
    for (uint32_t at = list.address; at < list.address + list.size; at += 8) {
        std::snprintf(line, sizeof(line), "%08X %08X\n", load_u32(rdram, at), load_u32(rdram, at + 4));
        out << line;
    }
}

}  // namespace

void request_multiplayer_setup_run(const MultiplayerSetupRun& run) {
    requested_run = run;
}

bool multiplayer_setup_run_requested() {
    return requested_run.players != 0;
}

// The file layer's driver operations the page's loads use; a path names a file of `page_files`
// behind the "rom:" prefix, and every transfer is done within the request.
void page_file_driver(uint8_t* rdram, recomp_context* ctx) {
    namespace op = system::file_operation;
    uint32_t operation = argument(rdram, ctx, 0);
    uint32_t a = argument(rdram, ctx, 1);
    uint32_t b = argument(rdram, ctx, 2);
    uint32_t c = argument(rdram, ctx, 3);
    uint32_t result = 0;
    switch (operation) {
        case op::register_device:
            page_files.device = a;
            store_u32(rdram, b, 0);
            result = 1;
            break;
        case op::match_name:
            result = text_at(rdram, a) == "rom:" ? 1 : 0;
            break;
        case op::open:
            if (auto file = page_files.files.find(text_at(rdram, b)); file != page_files.files.end()) {
                store_u32(rdram, argument(rdram, ctx, 4), static_cast<uint32_t>(file->second.size()));
                page_files.handles.push_back(file->first);
                result = static_cast<uint32_t>(page_files.handles.size());
            }
            break;
        case op::close:
            page_files.handles.at(a - 1).clear();
            result = 1;
            break;
        case op::seek:
            call_indirect(rdram, ctx, argument(rdram, ctx, 5), page_files.device, system::transfer_finished);
            result = 1;
            break;
        case op::read: {
            uint32_t length = argument(rdram, ctx, 4);
            const std::vector<uint8_t>& content = page_files.files.at(page_files.handles.at(a - 1));
            if (static_cast<std::size_t>(b) + length <= content.size()) {
                copy_to_console(rdram, c, content.data() + b, length);
                call_indirect(rdram, ctx, argument(rdram, ctx, 5), page_files.device, c, length,
                              system::transfer_finished);
                result = 1;
            }
            break;
        }
        case op::wait:
            result = 1;
            break;
        default:
            break;
    }
    set_result(ctx, result);
}

void open_multiplayer_setup_page(uint8_t* rdram, recomp_context* ctx, uint32_t framebuffer_first,
                                 uint32_t framebuffer_second) {
    std::ofstream(requested_run.list_file, std::ios::trunc);  // the lists of this run only
    game_data::plant_values(rdram, game_data::console_values());
    TextArea texts(rdram);
    add_page_files(rdram, texts);
    write_choice_names(rdram, texts);
    write_scene_tables(rdram);
    write_player_layouts(rdram);
    write_scene_constants(rdram);
    prepare_frames(rdram, ctx, framebuffer_first, framebuffer_second);

    call_routine(rdram, ctx, func_80077C74, system::game_heap, heap_start, heap_end, 0u);
    call_routine(rdram, ctx, func_8003E7E0);  // the light blocks the lit weapon draw fills
    call_routine(rdram, ctx, func_80076284);
    call_routine(rdram, ctx, func_800762CC, page_file_driver_address);
    call_routine(rdram, ctx, func_8005E140, 0u);  // the text state with the font file and button sprites
    store_u32(rdram, frontend::front_end_bundle,
              call_routine(rdram, ctx, func_80036750, frontend::front_end_bundle_path));

    store_u32(rdram, system::player_count, requested_run.players);
    call_routine(rdram, ctx, func_8003CFB4);
    for (uint32_t p = 0; p < 4; ++p) {
        store_u32(rdram, frontend::mp_setup_record(p) + frontend::mp_record::first_choice, first_choice(p));
    }
    call_routine(rdram, ctx, func_8003BD24);
    give_weapons_models(rdram);
    std::fprintf(stderr, "[test-game] multiplayer set-up page opened for %u players\n", requested_run.players);
}

FrameList draw_multiplayer_setup_frame(uint8_t* rdram, recomp_context* ctx) {
    static uint32_t frames_drawn = 0;
    if (frames_drawn == requested_run.frames) {
        std::fprintf(stderr, "[test-game] multiplayer set-up page drawn in %u frames\n", frames_drawn);
        host::end_timed_run();
    }
    {
        StackFrame frame(rdram, ctx, call_frame_size(1));
        frame.call(func_8002DBD8, 0u, 0u, 0u, frontend::front_end_field_of_view,
                   load_f32(rdram, frontend::front_end_aspect));
    }
    call_routine(rdram, ctx, func_8003BF20, rendering::display_list_head);
    call_routine(rdram, ctx, func_80029294, frontend::front_end_microcode);
    call_routine(rdram, ctx, func_80088730, scheduler_queue, posted_task, 0u);
    uint32_t task = load_u32(rdram, posted_task);
    FrameList list{load_u32(rdram, task + task_list), load_u32(rdram, task + task_list_size)};
    write_list(list, rdram, ++frames_drawn);
    return list;
}

}  // namespace test_support
