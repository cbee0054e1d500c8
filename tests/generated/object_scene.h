#pragma once
// The object pool in console memory for tests: a pool initialised by the game's own
// initialisation, its lists read back as record indices, and test routines of its own in the
// behaviour table that record every update, draw and message call as a line ("update 3",
// "draw 3", "message 3": the slot and the record's index) and answer updates from a script.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "game_runtime.h"
#include "recomp/context.h"

namespace generated_test {

// The game's object addresses, as the tests see them.
namespace objects {
inline constexpr uint32_t pool_word = 0x801642F8;
inline constexpr uint32_t record_size = 148;
inline constexpr uint32_t free_list = 0x80164180;
inline constexpr uint32_t new_list_a = 0x80164182;
inline constexpr uint32_t active_list_a = 0x801642F0;
inline constexpr uint32_t new_list_b = 0x801642F2;
inline constexpr uint32_t active_list_b = 0x801642FC;
inline constexpr uint32_t serial_counter = 0x800AA6B0;
inline constexpr uint32_t behaviour_table = 0x80164188;
inline constexpr uint32_t kind_enable = 0x800AA6B4;
// The kind the game has no routines for and never creates.
inline constexpr uint32_t unused_kind = 26;
}  // namespace objects

// One call of a test routine: its slot's line and its arguments.
struct ObjectCall {
    std::string line;
    int object;  // the record's index
    uint32_t a0, a1, a2, a3;
    uint32_t stack_word;   // sp + 0x10 (message calls only)
    uint32_t result_word;  // the result word's value on entry (update calls only)
};

class ObjectScene {
public:
    // Test routine addresses of the three slots.
    static constexpr uint32_t update_routine = test_routine_base + 0x4000;
    static constexpr uint32_t draw_routine = test_routine_base + 0x4010;
    static constexpr uint32_t message_routine = test_routine_base + 0x4020;

    ObjectScene(uint8_t* rdram, recomp_context* ctx);
    ~ObjectScene();
    ObjectScene(const ObjectScene&) = delete;
    ObjectScene& operator=(const ObjectScene&) = delete;

    // The test routines, for the function map (install_function_map).
    static std::vector<TestRoutine> routines();

    // Places the pool at `pool` and initialises it with the game's routine.
    void initialise(uint32_t pool);
    // Gives `kind` the test routines in the slots the table fills for it (every slot for a kind
    // without routines) and enables it in row 0.
    void use_test_routines(uint32_t kind);

    // The game's create (a0 selector, a1 kind): the record's index, or -1 for address 0.
    int create(uint32_t selector, uint32_t kind);
    void transfer();
    uint32_t record(int index) const;
    int index_of(uint32_t record) const;
    // The indices on the list whose head is at `head`, from its head (at most 501).
    std::vector<int> list(uint32_t head) const;

    // The results the update routine writes for record `index`, one per call, in order; once
    // they are used up it leaves the result word alone.
    void script_results(int index, std::vector<uint32_t> results);
    // Runs during every update call, after the line is recorded.
    std::function<void(uint32_t record)> during_update;
    // Also receives every call as it is recorded (for a test's own log of a whole frame).
    std::function<void(const ObjectCall& call)> also_note;

    std::vector<std::string> lines() const;
    void clear() {
        calls.clear();
    }
    std::vector<ObjectCall> calls;

private:
    static void run_update(uint8_t* rdram, recomp_context* ctx);
    static void run_draw(uint8_t* rdram, recomp_context* ctx);
    static void run_message(uint8_t* rdram, recomp_context* ctx);
    void record_call(const char* slot, uint32_t object, uint8_t* rdram, recomp_context* ctx, uint32_t stack_word,
                     uint32_t result_word);

    uint8_t* rdram_;
    recomp_context* ctx_;
    std::map<int, std::deque<uint32_t>> results_;
};

}  // namespace generated_test
