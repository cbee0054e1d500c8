/*
 * Writes a small rule program word by word into console memory and lets the game's own load and
 * frame routines run it. Commands come first, because adding one yields the table index that lists
 * and pairs refer to; loading follows once the program is complete. Test routines reached from the
 * frame step come back through static functions, which find the live scene by a file-level
 * pointer, log a line and answer from the script of their id.
 */
#include "trigger_scene.h"

#include <gtest/gtest.h>

#include <iterator>

#include "call_log.h"
#include "generated/routines.h"
#include "recomp/calls.h"
#include "recomp/memory.h"

namespace generated_test {

namespace {

// The test routines are plain functions that receive just memory and a context, so this pointer is
// how they reach the scene object.
TriggerScene* current_scene = nullptr;

// The scene's routine tables: code → routine.
struct CodeRoutine {
    uint32_t code;
    uint32_t routine;
};
constexpr CodeRoutine condition_codes[] = {
    {triggers::code::flag_set, 0x8001F314},
    {triggers::code::flag_clear, 0x8001F350},
    {triggers::code::compound, 0x8001F388},
    {triggers::code::test_condition, TriggerScene::condition_routine},
};
constexpr CodeRoutine action_codes[] = {
    {triggers::code::set_flag, 0x80020334},
    {triggers::code::copy_into_flag, 0x800202A0},
    {triggers::code::delayed_flag, 0x800203C4},
    {triggers::code::action_list, 0x80020BB4},
    {triggers::code::test_action, TriggerScene::action_routine},
};
constexpr uint32_t action_table_slots = 48;

}  // namespace

TriggerScene::TriggerScene(uint8_t* rdram, recomp_context* ctx) : rdram_(rdram), ctx_(ctx) {
    EXPECT_EQ(current_scene, nullptr) << "one trigger scene at a time";
    current_scene = this;
    // One fill clears both tables, which lie back to back: 16 condition slots take 0x40 bytes, and
    // 0x800A04E0 + 0x40 is the action table. Codes without an entry below therefore hold 0.
    recomp::fill_console(rdram, triggers::condition_routines, 0, 4 * (16 + action_table_slots));
    for (CodeRoutine entry : condition_codes) {
        recomp::store_u32(rdram, triggers::condition_routines + 4 * entry.code, entry.routine);
    }
    for (CodeRoutine entry : action_codes) {
        recomp::store_u32(rdram, triggers::action_routines + 4 * entry.code, entry.routine);
    }
    // Word 1 is the pair count that pair() reads and raises, so it has to start at 0.
    const uint32_t fields[] = {pair_list, 0, condition_table, 0, condition_pool, action_table, 0, action_pool, 0, 0, 0};
    for (uint32_t k = 0; k < std::size(fields); ++k) {
        recomp::store_u32(rdram, header + 4 * k, fields[k]);
    }
}

TriggerScene::~TriggerScene() {
    current_scene = nullptr;
}

std::vector<TestRoutine> TriggerScene::routines() {
    return {{condition_routine, run_condition}, {action_routine, run_action}};
}

uint16_t TriggerScene::add_command(uint32_t table, uint16_t& next, uint32_t code,
                                   const std::vector<uint32_t>& operands) {
    // 16 bytes hold the code and three operands; a fourth would land on the code word of the next
    // command.
    EXPECT_LE(operands.size(), command_size / 4 - 1);
    uint32_t command = next_command_;
    next_command_ += command_size;
    recomp::store_u32(rdram_, command, code);
    for (uint32_t k = 0; k < operands.size(); ++k) {
        recomp::store_u32(rdram_, command + 4 * (k + 1), operands[k]);
    }
    uint16_t index = next++;
    recomp::store_u32(rdram_, table + 4 * index, command);
    return index;
}

uint16_t TriggerScene::condition(uint32_t code, std::vector<uint32_t> operands) {
    return add_command(condition_table, next_condition_, code, operands);
}

uint16_t TriggerScene::action(uint32_t code, std::vector<uint32_t> operands) {
    return add_command(action_table, next_action_, code, operands);
}

void TriggerScene::pair(uint16_t condition, uint16_t action) {
    uint32_t count = recomp::load_u32(rdram_, header + 4);
    // A pair is two halfwords, so the third one (count 2) goes to 0x80200108.
    recomp::store_u16(rdram_, pair_list + 4 * count, condition);
    recomp::store_u16(rdram_, pair_list + 4 * count + 2, action);
    recomp::store_u32(rdram_, header + 4, count + 1);
}

// The offset counts halfwords, not bytes: a first list {1, 2} fills elements 0 to 2 with its end
// and returns 0, so the next returns 3. An empty list still takes one element.
uint32_t TriggerScene::add_list(uint32_t pool, uint32_t& used, const std::vector<uint16_t>& indices) {
    uint32_t offset = used;
    for (uint16_t index : indices) {
        recomp::store_u16(rdram_, pool + 2 * used++, index);
    }
    recomp::store_u16(rdram_, pool + 2 * used++, 0);
    return offset;
}

uint32_t TriggerScene::condition_list(const std::vector<uint16_t>& indices) {
    return add_list(condition_pool, condition_pool_used_, indices);
}

uint32_t TriggerScene::action_list(const std::vector<uint16_t>& indices) {
    return add_list(action_pool, action_pool_used_, indices);
}

void TriggerScene::load() {
    recomp::store_u32(rdram_, triggers::header_word, header);
    recomp::call_routine(rdram_, ctx_, func_8001EA88);
}

void TriggerScene::frame() {
    recomp::call_routine(rdram_, ctx_, func_8001EBC0);
}

void TriggerScene::script(uint32_t id, std::vector<uint32_t> results) {
    results_[id] = std::deque<uint32_t>(results.begin(), results.end());
}

void TriggerScene::during(uint32_t id, std::function<void()> action) {
    actions_[id] = std::move(action);
}

// The result is chosen before the callback runs, so a callback that scripts this id anew changes
// the next call, not this one. With {1, 0} the calls answer 1, 0, 0 and so on; an id without a
// script answers 0.
uint32_t TriggerScene::record(const std::string& line, uint32_t id) {
    lines.push_back(line);
    if (also_note) {
        also_note(line);
    }
    std::deque<uint32_t>& script = results_[id];
    uint32_t result = script.empty() ? 0 : script.front();
    if (script.size() > 1) {
        script.pop_front();
    }
    if (auto found = actions_.find(id); found != actions_.end()) {
        found->second();
    }
    return result;
}

void TriggerScene::run_condition(uint8_t* rdram, recomp_context* ctx) {
    uint32_t id = recomp::load_u32(rdram, recomp::argument(rdram, ctx, 0) + 4);
    recomp::set_result(ctx, current_scene->record("condition " + std::to_string(id), id));
}

void TriggerScene::run_action(uint8_t* rdram, recomp_context* ctx) {
    uint32_t id = recomp::load_u32(rdram, recomp::argument(rdram, ctx, 0) + 4);
    uint32_t value = recomp::argument(rdram, ctx, 1);
    recomp::set_result(ctx, current_scene->record("action " + std::to_string(id) + " a1=" + hex(value), id));
}

}  // namespace generated_test
