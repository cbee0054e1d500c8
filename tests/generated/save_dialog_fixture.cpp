/*
 * Plays the save dialog frame by frame from a list of button presses. SetUp hooks two native
 * callbacks into the game's per-frame list and front-end page records, so a running flow comes
 * back into them for its next press and at each page entry. Both work on one file-wide record,
 * which is replaced before every flow and read by the tests afterwards. A flow needs its script,
 * pak replies and queued frame messages in place before the game routine is called; single-page
 * input skips the frame pump and stores the press itself.
 */
#include "save_dialog_fixture.h"

#include <cstdio>

#include "game_runtime.h"

namespace generated_test {

namespace {

// These addresses are keys that install_function_map ties to native functions, so they must differ
// from each other and from logging_completion.
constexpr uint32_t scripted_presses = test_routine_base + 0x10;
constexpr uint32_t note_entered_page = test_routine_base + 0x20;

// The script of the running test and what its frames and page switches did.
struct DialogRun {
    std::deque<uint16_t> presses;
    uint32_t frames = 0;
    std::vector<uint32_t> entered;
};
// Kept outside the fixture because the callbacks receive only rdram and the context, with no way
// to reach the test object.
DialogRun run;

// The per-frame callback: the next presses of the script on the menu controller.
void press_next(uint8_t* rdram, recomp_context*) {
    // An empty script ends the flow by exception instead of letting it continue without input; the
    // frame that throws is not counted.
    if (run.presses.empty()) {
        throw ScriptExhausted{};
    }
    uint32_t controller = recomp::load_u8(rdram, dialog::menu_controller);
    // Each controller has a 124-byte record with the pressed buttons at offset 6, so controller 1
    // is written at 0x8016B0FA.
    recomp::store_u16(rdram, 0x8016B078 + 124 * controller + 6, run.presses.front());
    run.presses.pop_front();
    ++run.frames;
}

void note_page(uint8_t* rdram, recomp_context*) {
    run.entered.push_back(recomp::load_u32(rdram, dialog::front_end_page));
}

}  // namespace

void SaveDialogTest::SetUp() {
    SaveFlowTest::SetUp();
    run = DialogRun{};
    install_function_map(
        {{logging_completion, log_completion}, {scripted_presses, press_next}, {note_entered_page, note_page}});
    text::install_text(rdram, FrontEndTest::text_fonts, 3, FrontEndTest::text_sprites);

    prepare_frame_buffers(rdram, &ctx, list_buffer, scheduler_queue);
    // queue_frames sends the addresses of these two messages; their first halfword, 1 or 2, tells
    // them apart.
    recomp::store_u16(rdram, retrace, 1);
    recomp::store_u16(rdram, frame_done, 2);
    // The per-frame callbacks: the script's presses.
    set_word(callback_list, scripted_presses);
    set_word(0x8007CAC0, callback_list);
    // The list holds a single 4-byte entry, so its end lies 4 past its start.
    set_word(0x8007CAC4, callback_list + 4);
    // Every front-end page's record notes its entry; the front end's background has a bundle.
    for (uint32_t page = 0; page < 12; ++page) {
        set_word(0x800A7370 + 4 * page, page_records);
    }
    for (uint32_t slot = 0; slot < 4; ++slot) {
        set_word(page_records + 4 * slot, note_entered_page);
    }
    set_word(0x80164038, bundle);
    recomp::store_u8(rdram, dialog::menu_controller, 1);
    recomp::store_f32(rdram, 0x80096AFC, 1.25f);  // the save pages' aspect
    recomp::store_f32(rdram, 0x80096A40, text_scale);
    set_word(dialog::display_list_head, draw_list);
    call(func_800172F0, {});  // the periodic re-check's period starts now
}

void SaveDialogTest::TearDown() {
    run = DialogRun{};
    SaveFlowTest::TearDown();
}

void SaveDialogTest::queue_frames(std::size_t frames) {
    // Making the queue again drops messages left by an earlier step. Its 40 slots hold 20 frames
    // of two messages, which is why the loop stops at 20.
    recomp::call_routine(rdram, &ctx, func_80087670, main_client_queue, client_slots, 40);
    for (std::size_t n = 0; n < frames && n < 20; ++n) {
        send(rdram, &ctx, main_client_queue, retrace);
        send(rdram, &ctx, main_client_queue, frame_done);
    }
    // An empty queue for each step makes posted_tasks count the tasks of that step alone.
    make_queue(rdram, &ctx, scheduler_queue, 8);
    recomp::store_u16(rdram, 0x800A57D0, 0);  // no frame in flight
}

void SaveDialogTest::script_presses(const std::vector<uint16_t>& presses) {
    run = DialogRun{{presses.begin(), presses.end()}, 0, {}};
}

uint32_t SaveDialogTest::step(const std::vector<uint16_t>& presses) {
    script_presses(presses);
    refill_rescan_replies();
    // The extra frame lets a flow that should have ended reach the empty script and throw; one
    // press queues two frames.
    queue_frames(presses.size() + 1);
    return call(func_80017D50, {});
}

// One script serves all the steps the flow runs: with A then B, the first step can take A and a
// repeated step B.
void SaveDialogTest::in_level_flow(const std::vector<uint16_t>& presses) {
    script_presses(presses);
    refill_rescan_replies();
    queue_frames(presses.size() + 1);
    call(func_80018A60, {});
}

uint32_t SaveDialogTest::frames_run() const {
    return run.frames;
}
std::vector<uint32_t> SaveDialogTest::pages_entered() const {
    return run.entered;
}

void SaveDialogTest::fresh_pak() {
    set_slots({SlotPak{}, std::nullopt, std::nullopt, std::nullopt});
    refill_rescan_replies();
    call(func_80018434, {});
    // Cleared after the check, since meeting a pak other than the last one seen can raise this
    // flag.
    set_word(new_pak_flag, 0);
    set_word(save_page, 0);
    set_word(cursor, 0);
    set_block(Bytes(save_block_size, 0));
    recomp::store_u8(rdram, dialog::confirm_flag, 0);
}

// Runs no frame, so the press goes straight into the menu controller's record and the script and
// frame count stay untouched.
uint32_t SaveDialogTest::input(uint32_t page, uint16_t pressed) {
    set_word(save_page, page);
    refill_rescan_replies();
    uint32_t controller = recomp::load_u8(rdram, dialog::menu_controller);
    recomp::store_u16(rdram, 0x8016B078 + 124 * controller + 6, pressed);
    return call(func_800178A8, {});
}

std::vector<std::string> SaveDialogTest::text_since(uint32_t start) const {
    return FrontEndTest::text_after(test_support::commands_up_to_head(rdram, start), 0);
}

}  // namespace generated_test
