#pragma once
// The save dialog over the save flow's real pak checks and file operations (save_flow_fixture.h):
// the frame pump fed with retrace and frame-done messages, the frame start and end on prepared
// display lists, the menu controller's presses of each frame played from a script by a
// per-frame callback (the controllers' own update leaves them, no controller being counted),
// front-end pages whose enter routine notes the page, the console clock standing still so the
// periodic re-check runs only when a test moves time on, and the front end's synthetic fonts and
// button sprites in the text state, so that the text the pages print can be read back with the
// front-end fixture's readers (FrontEndTest::text_after and the others).
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "front_end_fixture.h"
#include "save_flow_fixture.h"
#include "support/test_clock.h"

namespace generated_test {

namespace dialog {
inline constexpr uint32_t done_page = 0x80146FA6;
inline constexpr uint32_t back_page = 0x80146FA8;
inline constexpr uint32_t page_result = 0x80147818;
inline constexpr uint32_t confirm_flag = save_descriptor + 0x1B;
inline constexpr uint32_t flow_mode = save_descriptor + 0x1C;
inline constexpr uint32_t front_end_page = 0x800A736C;
inline constexpr uint32_t front_end_done = 0x80164058;
inline constexpr uint32_t current_level = 0x80101504;
inline constexpr uint32_t next_level = 0x800B9818;
inline constexpr uint32_t game_state = 0x800B9A58;
inline constexpr uint32_t display_list_head = 0x801013E8;
inline constexpr uint32_t menu_controller = 0x800B9A54;
}  // namespace dialog

namespace press {
inline constexpr uint16_t none = 0;
inline constexpr uint16_t a = 0x8000;
inline constexpr uint16_t b = 0x4000;
inline constexpr uint16_t up = 0x0800;
inline constexpr uint16_t down = 0x0400;
}  // namespace press

// Thrown when a frame finds no more presses in the script: a step that should have ended.
struct ScriptExhausted {};

class SaveDialogTest : public SaveFlowTest {
protected:
    static constexpr uint32_t list_buffer = 0x80500000;
    static constexpr uint32_t scheduler_queue = 0x80360000;
    static constexpr uint32_t main_client_queue = 0x800B9FF0;
    static constexpr uint32_t client_slots = 0x80361000;
    static constexpr uint32_t retrace = 0x80362000;
    static constexpr uint32_t frame_done = 0x80362020;
    static constexpr uint32_t page_records = 0x80363000;
    static constexpr uint32_t callback_list = 0x80364000;
    static constexpr uint32_t bundle = 0x80365000;
    static constexpr uint32_t draw_list = 0x80370000;
    // The save pages' text scale (both directions), a float of the game's data.
    static constexpr float text_scale = 0.75f;

    void SetUp() override;
    void TearDown() override;

    // One step of the flow, its frames pressing `presses` in order (one entry per frame); v0.
    // A frame past the script throws ScriptExhausted.
    uint32_t step(const std::vector<uint16_t>& presses);
    // The in-level flow with the same script.
    void in_level_flow(const std::vector<uint16_t>& presses);
    // The presses of the coming frames, one entry per frame, without running anything.
    void script_presses(const std::vector<uint16_t>& presses);
    // Frames the last step or flow ran, and the front-end pages entered meanwhile.
    uint32_t frames_run() const;
    std::vector<uint32_t> pages_entered() const;

    // A new blank pak in port 0 and none in the others, already seen by a check of all paks
    // (so a pak of an earlier case does not make it a different one); the save page, the
    // SaveBlock and the cursor cleared.
    void fresh_pak();

    // The page input of one frame with `pressed` on the menu controller; v0.
    uint32_t input(uint32_t page, uint16_t pressed);
    void set_mode(uint8_t mode) {
        recomp::store_u8(rdram, dialog::flow_mode, mode);
    }
    int32_t cursor_word() const {
        return static_cast<int32_t>(word(cursor));
    }
    uint32_t posted_tasks() const {
        return word(scheduler_queue + 0x08);
    }

    // The text printed by the commands from `start` up to the display list's write pointer, as
    // the front-end fixture's reader shows it ("text state", "font 0 C8C8C8FF (146,20) 'ABC'").
    std::vector<std::string> text_since(uint32_t start) const;

    test_support::TestClock clock{std::chrono::seconds(20)};

private:
    void queue_frames(std::size_t frames);
};

}  // namespace generated_test
