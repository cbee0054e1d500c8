// The controller-pak save dialog: the flow's step, which decides from a fresh check of the paks
// which save page to show in each of its four modes and then shows it until the player answers;
// the in-level flow after a failed save; the save pages' frame routine; the page input with its
// operation on each page; and the cursor move over the pak's directory rows.
#include "frontend/front_end_layout.h"
#include "generated/routines.h"
#include "levels/level_layout.h"
#include "levels/save_block.h"
#include "levels/save_layout.h"
#include "recomp/recomp.h"
#include "system/frame_records.h"
#include "system/game_state_layout.h"
#include "system/save_service_layout.h"

using namespace recomp;
using namespace generated::levels;
using generated::system::pak_changed;
namespace status_code = generated::levels::pak_status_code;
namespace frontend = generated::frontend;
namespace system_records = generated::system;

namespace {

// The flow's modes (SaveDescriptor +0x1C).
namespace mode {
constexpr uint8_t pak_manager = 0;
constexpr uint8_t check_and_load = 1;
constexpr uint8_t continue_saved_level = 2;
constexpr uint8_t in_level_save = 3;
}  // namespace mode

// Front-end pages the flow switches to.
constexpr uint32_t front_end_menu_page = 2;

// Results of the page input, and what the step returns for them.
namespace page_result {
constexpr uint32_t undecided = 0;
constexpr uint32_t done = 2;
constexpr uint32_t leave = 3;
constexpr uint32_t back = 4;
constexpr uint32_t decide_again = 5;
}  // namespace page_result
constexpr uint32_t step_left_the_flow = 9;
constexpr uint32_t step_runs_again = 10;

// A save file needs more than the file's size in free bytes; a pak holds at most 16 files.
constexpr uint32_t least_free_for_a_save = save_block_size + 1;

// The save pages' frame routine, which the step hands to the frame pump.
constexpr uint32_t save_pages_frame_routine = 0x80017CD4;

// The frame start of the save pages: no clear choice, a 45-degree field of view (its bits are
// in the game's code) and the aspect of the game's data.
constexpr float save_pages_field_of_view = 45.0f;
constexpr uint32_t save_pages_aspect = 0x80096AFC;

// Buttons of the page input.
constexpr uint32_t button_a = 0x8000;
constexpr uint32_t button_b = 0x4000;
constexpr uint32_t button_up = 0x0800;
constexpr uint32_t button_down = 0x0400;

// A save file that keeps failing to load in the continue mode: the game's step returns for
// another silent attempt every time, so the front end repeats it for ever; here, after this many
// failed loads in a row, the step shows the pak-problem page (B goes back to the main menu, A
// checks again). Counted here, not in console memory, since the game keeps no such count.
constexpr uint32_t failed_loads_before_a_page = 3;
constexpr uint32_t pak_problem_page = 8;
uint32_t failed_loads_in_a_row = 0;

uint8_t flow_mode(const uint8_t* rdram) {
    return load_u8(rdram, save_descriptor + save_descriptor_field::flow_mode);
}
void set_confirm_flag(uint8_t* rdram, uint8_t value) {
    store_u8(rdram, save_descriptor + save_descriptor_field::confirm_flag, value);
}
uint32_t port_word(const uint8_t* rdram) {
    return load_u32(rdram, pak_port);
}
void show_page(uint8_t* rdram, uint32_t page) {
    store_u32(rdram, save_page, page);
}

uint32_t check_all_paks(uint8_t* rdram, recomp_context* ctx) {
    return call_routine(rdram, ctx, func_80018434);
}

// The save page of a pak status that needs one; other statuses leave the page.
void show_page_of_status(uint8_t* rdram, uint32_t status) {
    switch (status) {
        case status_code::no_controller:
            show_page(rdram, 2);
            break;
        case status_code::different_pak:
            show_page(rdram, 10);
            break;
        case status_code::no_usable_pak:
        case status_code::failed_device_check:
            show_page(rdram, 8);
            break;
        case status_code::damaged_identity:
            show_page(rdram, 9);
            break;
        default:
            break;
    }
}

// No save file on a ready pak: the page asking to create it when the pak has room (building
// the default block first when asked), else the page of the pak's files to delete from.
void show_room_page(uint8_t* rdram, recomp_context* ctx, bool build_default_block) {
    if (load_u32(rdram, pak_free) < least_free_for_a_save || load_u8(rdram, directory_count) >= directory_rows) {
        show_page(rdram, 1);
        return;
    }
    if (build_default_block) {
        call_routine(rdram, ctx, func_80018214);
    }
    show_page(rdram, 6);
}

bool save_file_present(const uint8_t* rdram) {
    return load_u32(rdram, save_file_index) != no_save_file;
}

// The saved level starts: the front end ends with the level of the SaveBlock.
void start_saved_level(uint8_t* rdram) {
    uint32_t level = load_u8(rdram, save_block_address(rdram) + save_block_byte::level);
    store_u8(rdram, frontend::front_end_done, 1);
    store_u32(rdram, level_reached, level);
    store_u32(rdram, system_records::current_level, level);
    store_u32(rdram, next_level, level + 1);
}

// What a step decided before any page is shown.
enum class Decision {
    show_pages,
    returned
};

Decision decide_pak_manager(uint8_t* rdram, recomp_context* ctx, uint32_t& returned) {
    store_u16(rdram, back_page, front_end_menu_page);
    uint32_t status = check_all_paks(rdram, ctx);
    if (port_word(rdram) == 0) {
        generated::frontend::switch_page(rdram, ctx, front_end_menu_page);
        returned = front_end_menu_page;
        return Decision::returned;
    }
    if (status == status_code::ready || status == status_code::different_pak) {
        show_page(rdram, 0);
        store_u16(rdram, done_page, front_end_menu_page);
    } else {
        show_page_of_status(rdram, status);
    }
    return Decision::show_pages;
}

Decision decide_check_and_load(uint8_t* rdram, recomp_context* ctx, uint32_t& returned) {
    store_u16(rdram, back_page, frontend::page::main_menu);
    uint32_t status = check_all_paks(rdram, ctx);
    if (port_word(rdram) == 0) {
        show_page(rdram, 3);
    } else if (status != status_code::ready) {
        show_page_of_status(rdram, status);
    } else if (save_file_present(rdram)) {
        call_routine(rdram, ctx, func_800182B4);
        generated::frontend::switch_page(rdram, ctx, frontend::page::main_menu);
        returned = frontend::page::main_menu;
        return Decision::returned;
    } else {
        show_room_page(rdram, ctx, true);
    }
    return Decision::show_pages;
}

Decision decide_continue(uint8_t* rdram, recomp_context* ctx, uint32_t& returned) {
    store_u16(rdram, back_page, frontend::page::main_menu);
    uint32_t status = check_all_paks(rdram, ctx);
    if (port_word(rdram) == 0) {
        show_page(rdram, 2);
    } else if (status != status_code::ready) {
        show_page_of_status(rdram, status);
    } else if (!save_file_present(rdram)) {
        show_room_page(rdram, ctx, true);
    } else if (call_routine(rdram, ctx, func_80018AA4) == 0) {
        failed_loads_in_a_row = 0;
        start_saved_level(rdram);
        returned = step_left_the_flow;
        return Decision::returned;
    } else if (++failed_loads_in_a_row < failed_loads_before_a_page) {
        returned = step_runs_again;
        return Decision::returned;
    } else {
        failed_loads_in_a_row = 0;
        show_page(rdram, pak_problem_page);
    }
    return Decision::show_pages;
}

// The in-level save decides from the state the failed save left, without a new check.
Decision decide_in_level_save(uint8_t* rdram, recomp_context* ctx) {
    uint32_t status = load_u32(rdram, pak_status);
    if (port_word(rdram) == 0) {
        show_page(rdram, 2);
    } else if (status != status_code::ready) {
        show_page_of_status(rdram, status);
    } else if (save_file_present(rdram)) {
        show_page(rdram, 7);
    } else {
        show_room_page(rdram, ctx, false);
    }
    return Decision::show_pages;
}

Decision decide(uint8_t* rdram, recomp_context* ctx, uint32_t& returned) {
    switch (flow_mode(rdram)) {
        case mode::pak_manager:
            return decide_pak_manager(rdram, ctx, returned);
        case mode::check_and_load:
            return decide_check_and_load(rdram, ctx, returned);
        case mode::continue_saved_level:
            return decide_continue(rdram, ctx, returned);
        case mode::in_level_save:
            return decide_in_level_save(rdram, ctx);
        default:
            return Decision::show_pages;
    }
}

// --- the page input ---------------------------------------------------------------------------

// The cursor's row when the directory has rows: a cursor left outside them (at -1 by a move
// over an empty listing, or past a listing that shrank) names the nearest row.
bool bring_cursor_to_a_row(uint8_t* rdram) {
    int32_t count = load_u8(rdram, directory_count);
    if (count == 0) {
        return false;
    }
    int32_t cursor = load_s32(rdram, pak_cursor);
    store_u32(rdram, pak_cursor, static_cast<uint32_t>(cursor < 0 ? 0 : cursor >= count ? count - 1 : cursor));
    return true;
}

// Deletes the cursor's file; the service's status of the port, which goes to the status word.
uint32_t delete_selected_file(uint8_t* rdram, recomp_context* ctx) {
    uint32_t status = call_routine(rdram, ctx, func_80019014, port_word(rdram), load_u32(rdram, pak_cursor));
    store_u32(rdram, pak_status, status);
    return status;
}

// Pages 2 and 3 (no pak): A checks again and goes on when a pak is found; B backs out.
uint32_t answer_missing_pak(uint8_t* rdram, recomp_context* ctx, uint32_t buttons) {
    if ((buttons & button_a) != 0) {
        check_all_paks(rdram, ctx);
        if (port_word(rdram) == 0) {
            return page_result::undecided;
        }
        set_confirm_flag(rdram, 1);
        return page_result::decide_again;
    }
    if ((buttons & button_b) != 0) {
        set_confirm_flag(rdram, 0);
        return page_result::back;
    }
    return page_result::undecided;
}

// Page 4 (delete from the pak manager) and page 5 (delete to make room): B returns to the
// listing page, A deletes the cursor's file. With no rows nothing is deleted.
uint32_t answer_delete(uint8_t* rdram, recomp_context* ctx, uint32_t buttons, uint32_t listing_page) {
    if ((buttons & button_b) != 0) {
        show_page(rdram, listing_page);
        return page_result::undecided;
    }
    if ((buttons & button_a) == 0 || !bring_cursor_to_a_row(rdram)) {
        return page_result::undecided;
    }
    bool deleted = delete_selected_file(rdram, ctx) == status_code::ready;
    if (listing_page == 0) {
        if (!deleted) {
            return page_result::decide_again;
        }
        show_page(rdram, 0);
        check_all_paks(rdram, ctx);
        return page_result::undecided;
    }
    if (deleted) {
        check_all_paks(rdram, ctx);
    }
    return page_result::decide_again;
}

// Page 6: A creates the save file with the SaveBlock.
uint32_t create_save_file(uint8_t* rdram, recomp_context* ctx) {
    uint32_t status = call_routine(rdram, ctx, func_80018F84, port_word(rdram));
    store_u32(rdram, pak_status, status);
    if (status == status_code::ready && check_all_paks(rdram, ctx) == status_code::ready) {
        return page_result::done;
    }
    return page_result::decide_again;
}

// Page 7 (in-level save over the existing file): B alone leaves without writing; A writes,
// and A with B writes and leaves whatever the write gave.
uint32_t answer_overwrite(uint8_t* rdram, recomp_context* ctx, uint32_t buttons) {
    if ((buttons & button_a) == 0) {
        return (buttons & button_b) != 0 ? page_result::leave : page_result::undecided;
    }
    bool written = call_routine(rdram, ctx, func_8001898C) == 0;
    if ((buttons & button_b) != 0 || written) {
        return page_result::leave;
    }
    return page_result::decide_again;
}

// Page 9: A repairs the damaged identity of the pak's port. With a port word that names no port
// (the pak went away meanwhile) the game repairs anyway, indexing the save service's per-port
// records out of range; here the repair is skipped.
void repair_pak(uint8_t* rdram, recomp_context* ctx) {
    uint32_t port = port_word(rdram);
    if (port >= 1 && port <= 4) {
        call_routine(rdram, ctx, func_80004D70, port - 1);
    }
}

// Pages 0, 1, 6, 8 to 11: B backs out, A runs the page's operation.
uint32_t answer_page(uint8_t* rdram, recomp_context* ctx, uint32_t page, uint32_t buttons) {
    if ((buttons & button_b) != 0) {
        return page_result::back;
    }
    if ((buttons & button_a) == 0) {
        return page_result::undecided;
    }
    switch (page) {
        case 0:
        case 1:
            if (bring_cursor_to_a_row(rdram)) {
                show_page(rdram, page == 0 ? 4 : 5);
            }
            return page_result::undecided;
        case 6:
            return create_save_file(rdram, ctx);
        case 9:
            repair_pak(rdram, ctx);
            check_all_paks(rdram, ctx);
            return page_result::decide_again;
        case 10:
            call_routine(rdram, ctx, func_800182B4);
            store_u32(rdram, pak_changed, 0);
            return page_result::decide_again;
        default:  // 8 and 11
            check_all_paks(rdram, ctx);
            return page_result::decide_again;
    }
}

bool cursor_moves_on(uint32_t page) {
    return page == 0 || page == 1 || page == 6 || page == 10;
}

}  // namespace

// One step of the save dialog: the periodic re-check, the page the flow's mode and the pak's
// state call for, then frames of the save pages until the player decides. v0: the done page
// (switched to) for result 2, 9 for result 3 and after a loaded save starts its level, the back
// page (switched to) for result 4, 10 for result 5 and after a failed load (the step runs
// again), the page switched to when the step leaves at once, else the done page.
extern "C" void func_80017D50(uint8_t* rdram, recomp_context* ctx) {
    call_routine(rdram, ctx, func_80017BC4);
    store_u16(rdram, done_page, frontend::page::controller_pak);
    store_u16(rdram, back_page, frontend::page::controller_pak);
    uint32_t returned = 0;
    if (decide(rdram, ctx, returned) == Decision::returned) {
        set_result(ctx, returned);
        return;
    }
    store_u8(rdram, save_page_result, page_result::undecided);
    while (load_u8(rdram, save_page_result) == page_result::undecided) {
        call_routine(rdram, ctx, func_8002DA20, save_pages_frame_routine);
    }
    uint32_t done = load_u16(rdram, done_page);
    switch (load_u8(rdram, save_page_result)) {
        case page_result::done:
            generated::frontend::switch_page(rdram, ctx, done);
            set_result(ctx, done);
            return;
        case page_result::leave:
            set_result(ctx, step_left_the_flow);
            return;
        case page_result::back: {
            uint32_t back = load_u16(rdram, back_page);
            generated::frontend::switch_page(rdram, ctx, back);
            set_result(ctx, back);
            return;
        }
        case page_result::decide_again:
            set_result(ctx, step_runs_again);
            return;
        default:
            set_result(ctx, done);
            return;
    }
}

// The in-level save after a failed write: steps of the flow in mode 3 while they ask to run
// again, then the play mode that continues as after a completed level.
extern "C" void func_80018A60(uint8_t* rdram, recomp_context* ctx) {
    store_u8(rdram, save_descriptor + save_descriptor_field::flow_mode, mode::in_level_save);
    while (call_routine(rdram, ctx, func_80017D50) == step_runs_again) {
    }
    store_u32(rdram, system_records::game_mode, system_records::play_mode::next_level);
}

// The save pages' frame: frame start, callbacks, controllers and frame timing, the periodic
// re-check, the page input, the page, frame end.
extern "C" void func_80017CD4(uint8_t* rdram, recomp_context* ctx) {
    {
        StackFrame frame(rdram, ctx, call_frame_size(1));  // the frame start takes one stack word
        frame.call(func_8002DBD8, 0u, 0u, 0u, save_pages_field_of_view, load_f32(rdram, save_pages_aspect));
    }
    call_routine(rdram, ctx, func_80078F24, 1);
    call_routine(rdram, ctx, func_800799C8, 1);
    call_routine(rdram, ctx, func_8007BE80, 2);
    call_routine(rdram, ctx, func_80060240);
    call_routine(rdram, ctx, func_80017BC4);
    store_u8(rdram, save_page_result, static_cast<uint8_t>(call_routine(rdram, ctx, func_800178A8)));
    call_routine(rdram, ctx, func_8001731C, 0);
    call_routine(rdram, ctx, func_80029294, 0);
}

// The page input of one frame: the menu controller's new presses with the stick's directions,
// the cursor moved on the listing pages, and the shown page's answer to A or B. v0 = the
// result (0 while the player has not decided). With an empty directory the game leaves the
// cursor at row -1 and a confirmed delete names that row; here A on pages 0 and 1 opens no
// delete page while the directory is empty, the cursor is brought onto a row before a delete
// page opens or deletes, and pages 4 and 5 delete nothing with no rows.
extern "C" void func_800178A8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t controller = load_u8(rdram, generated::system::player_port);
    uint32_t buttons = frontend::menu_buttons_pressed(rdram) | call_routine(rdram, ctx, func_800370B4, controller);
    uint32_t page = load_u32(rdram, save_page);
    if (cursor_moves_on(page)) {
        call_routine(rdram, ctx, func_80018C58, buttons);
    }
    uint32_t result = page_result::undecided;
    switch (page) {
        case 2:
        case 3:
            result = answer_missing_pak(rdram, ctx, buttons);
            break;
        case 4:
            result = answer_delete(rdram, ctx, buttons, 0);
            break;
        case 5:
            result = answer_delete(rdram, ctx, buttons, 1);
            break;
        case 7:
            result = answer_overwrite(rdram, ctx, buttons);
            break;
        case 0:
        case 1:
        case 6:
        case 8:
        case 9:
        case 10:
        case 11:
            result = answer_page(rdram, ctx, page, buttons);
            break;
        default:
            break;
    }
    set_result(ctx, result);
}

// Moves the cursor by a0's up (-1) or down (+1) bit, neither when both are set, and keeps it
// below the row count and not below 0 (with no rows it ends at -1, as in the game).
extern "C" void func_80018C58(uint8_t* rdram, recomp_context* ctx) {
    uint32_t buttons = argument(rdram, ctx, 0);
    int32_t delta = 0;
    if ((buttons & button_up) != 0) {
        delta -= 1;
    }
    if ((buttons & button_down) != 0) {
        delta += 1;
    }
    int32_t cursor = static_cast<int32_t>(load_u32(rdram, pak_cursor)) + delta;
    if (cursor < 0) {
        cursor = 0;
    }
    int32_t count = load_u8(rdram, directory_count);
    if (cursor >= count) {
        cursor = count - 1;
    }
    store_u32(rdram, pak_cursor, static_cast<uint32_t>(cursor));
}
