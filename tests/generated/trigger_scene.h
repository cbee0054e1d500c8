#pragma once
// A level's rule program in console memory for tests: a TriggerHeader with its pair list,
// condition and action pointer tables, list pools and commands, the game's routine tables
// filled with test codes for the built flag, list and timer routines, and test conditions and
// actions of the scene's own that record every call as a line ("condition 3", "action 5
// a1=2": the command's first operand, its id, and for actions a1) and answer from a script per
// id (conditions and actions share the ids).
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "game_runtime.h"
#include "recomp/context.h"

namespace generated_test {

// The game's trigger addresses, as the tests see them.
namespace triggers {
inline constexpr uint32_t header_word = 0x801014DC;  // GameState +0xAC
inline constexpr uint32_t pairs = 0x8014D964;
inline constexpr uint32_t pair_count = 0x8014D934;
inline constexpr uint32_t conditions = 0x8014D950;
inline constexpr uint32_t condition_lists = 0x8014D93C;
inline constexpr uint32_t actions = 0x8014D968;
inline constexpr uint32_t action_lists = 0x8014D940;
inline constexpr uint32_t checkpoint_count = 0x8014D96C;
inline constexpr uint32_t checkpoint_table = 0x8014D948;
inline constexpr uint32_t condition_routines = 0x800A04E0;
inline constexpr uint32_t action_routines = 0x800A0520;
inline constexpr uint32_t flags = 0x8014D970;
inline constexpr uint32_t text_panel_y = 0x8014D944;
inline constexpr uint32_t mission_outcome = 0x80141E44;
inline constexpr uint32_t mission_end_seconds = 0x801643EC;
inline constexpr uint32_t level_timer = 0x80141CB4;
inline constexpr uint32_t game_mode_timer = 0x8015FBF4;
inline constexpr uint32_t game_mode = 0x80101500;
inline constexpr uint32_t player_count = 0x800AADAC;
inline constexpr uint32_t level_clock = 0x80141CAC;
inline constexpr uint32_t state_bit = 0x80000000;
inline constexpr uint32_t change_b = 0x40000000;
inline constexpr uint32_t change_a = 0x20000000;

// The codes the scene's routine tables give the built routines and its own.
namespace code {
inline constexpr uint32_t none = 0;  // a slot holding 0
inline constexpr uint32_t flag_set = 1;
inline constexpr uint32_t flag_clear = 2;
inline constexpr uint32_t compound = 3;
inline constexpr uint32_t test_condition = 15;
inline constexpr uint32_t set_flag = 25;
inline constexpr uint32_t copy_into_flag = 26;
inline constexpr uint32_t delayed_flag = 27;
inline constexpr uint32_t action_list = 28;
inline constexpr uint32_t test_action = 40;
}  // namespace code

inline uint32_t flag_address(uint32_t index) {
    return flags + 4 * index;
}
}  // namespace triggers

class TriggerScene {
public:
    static constexpr uint32_t condition_routine = test_routine_base + 0x5000;
    static constexpr uint32_t action_routine = test_routine_base + 0x5010;
    // Where the scene lays out the level's rule program.
    static constexpr uint32_t header = 0x80200000;
    static constexpr uint32_t pair_list = 0x80200100;
    static constexpr uint32_t condition_table = 0x80200400;
    static constexpr uint32_t action_table = 0x80200800;
    static constexpr uint32_t condition_pool = 0x80200C00;
    static constexpr uint32_t action_pool = 0x80200E00;
    static constexpr uint32_t commands = 0x80201000;
    static constexpr uint32_t command_size = 16;
    static constexpr uint32_t first_free_action = 5;  // slots 1 to 4 are the game's own at load

    // Fills the routine tables and writes an empty header (no pairs) at `header`.
    TriggerScene(uint8_t* rdram, recomp_context* ctx);
    ~TriggerScene();
    TriggerScene(const TriggerScene&) = delete;
    TriggerScene& operator=(const TriggerScene&) = delete;

    // The test routines, for the function map (install_function_map).
    static std::vector<TestRoutine> routines();

    // A command of `code` with operands, put in the next free slot of the condition or action
    // pointer table; its index.
    uint16_t condition(uint32_t code, std::vector<uint32_t> operands = {});
    uint16_t action(uint32_t code, std::vector<uint32_t> operands = {});
    // A test condition or action whose lines name `id`.
    uint16_t test_condition(uint32_t id) {
        return condition(triggers::code::test_condition, {id});
    }
    uint16_t test_action(uint32_t id) {
        return action(triggers::code::test_action, {id});
    }
    // Appends a pair to the list and counts it in the header.
    void pair(uint16_t condition, uint16_t action);
    // A list of indices (ended by 0 here) in the condition or action pool; its element offset.
    uint32_t condition_list(const std::vector<uint16_t>& indices);
    uint32_t action_list(const std::vector<uint16_t>& indices);

    // Points GameState +0xAC at the header and runs the game's load step.
    void load();
    // Runs the game's frame step.
    void frame();

    // The results test condition or action `id` returns, one per call; the last one stays.
    void script(uint32_t id, std::vector<uint32_t> results);
    // Runs during every call of test routine `id`, after its line is recorded.
    void during(uint32_t id, std::function<void()> action);
    // Also receives every line as it is recorded (for a test's own log of a whole frame).
    std::function<void(const std::string& line)> also_note;

    std::vector<std::string> lines;

private:
    static void run_condition(uint8_t* rdram, recomp_context* ctx);
    static void run_action(uint8_t* rdram, recomp_context* ctx);
    uint32_t record(const std::string& line, uint32_t id);
    uint16_t add_command(uint32_t table, uint16_t& next, uint32_t code, const std::vector<uint32_t>& operands);
    uint32_t add_list(uint32_t pool, uint32_t& used, const std::vector<uint16_t>& indices);

    uint8_t* rdram_;
    recomp_context* ctx_;
    uint32_t next_command_ = commands;
    uint16_t next_condition_ = 1;  // index 0 is left free: lists end at 0
    uint16_t next_action_ = first_free_action;
    uint32_t condition_pool_used_ = 0;
    uint32_t action_pool_used_ = 0;
    std::map<uint32_t, std::deque<uint32_t>> results_;
    std::map<uint32_t, std::function<void()>> actions_;
};

}  // namespace generated_test
