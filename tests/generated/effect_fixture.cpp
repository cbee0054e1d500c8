/*
 * Sets up console memory for effect tests and supplies the script steps the effect update calls.
 * SetUp prepares the pool, clock and lookup; a test then plants a script, creates an object and
 * moves it on with update_at. During that update the step routines append what they saw to
 * step_calls, reaching the current fixture through one file-level pointer. That pointer is valid
 * only between SetUp and TearDown.
 */
#include "effect_fixture.h"

#include "game_runtime.h"
#include "generated/routines.h"
#include "math_fixture.h"
#include "recomp/recomp.h"

namespace effect_testing {

using recomp::load_f32;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_f32;
using recomp::store_u32;

namespace {

// Step routines get only memory and a register context, so this is their way to the fixture. It is
// null outside a test, and log_step dereferences it unchecked.
EffectTest* running = nullptr;

// Takes the object from r4 and the script step's three words from r5 to r7. The steps call it
// before changing anything, so the logged index is the one at entry.
void log_step(const char* name, uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = static_cast<uint32_t>(ctx->r4);
    running->step_calls.push_back(
        StepCall{std::string(name) + " " + std::to_string(load_u8(rdram, object + field::step)), object,
                 static_cast<uint32_t>(ctx->r5), static_cast<uint32_t>(ctx->r6), static_cast<uint32_t>(ctx->r7),
                 load_u32(rdram, address::current_target)});
}

void advance_step(uint8_t* rdram, recomp_context* ctx) {
    log_step("advance", rdram, ctx);
    recomp::set_result(ctx, 1);
}

void stay_step(uint8_t* rdram, recomp_context* ctx) {
    log_step("stay", rdram, ctx);
    recomp::set_result(ctx, 0);
}

void jump_step(uint8_t* rdram, recomp_context* ctx) {
    log_step("jump", rdram, ctx);
    // Logged first: a jump from 0 to 3 must read "jump 0". Only the low byte of the new index is
    // stored.
    recomp::store_u8(rdram, static_cast<uint32_t>(ctx->r4) + field::step, static_cast<uint8_t>(ctx->r5));
    recomp::set_result(ctx, static_cast<uint32_t>(ctx->r6));
}

void free_step(uint8_t* rdram, recomp_context* ctx) {
    log_step("free", rdram, ctx);
    uint32_t flags = static_cast<uint32_t>(ctx->r4) + field::flags;
    // ORed in so that other flag bits survive.
    store_u32(rdram, flags, load_u32(rdram, flags) | 2);
    recomp::set_result(ctx, 1);
}

}  // namespace

void EffectTest::SetUp() {
    ConsoleTest::SetUp();
    running = this;
    generated_test::install_function_map(
        {{step::advance, advance_step}, {step::stay, stay_step}, {step::jump, jump_step}, {step::free, free_step}});
    math_data::plant(rdram);
    // The pool's address must be in place before the initialising routine runs.
    store_u32(rdram, address::pool_word, pool);
    recomp::call_routine(rdram, &ctx, func_80047ABC);
    store_f32(rdram, address::single_point_extent, extent_single);
    store_f32(rdram, address::two_point_extent, extent_double);
    store_u32(rdram, address::previous_clock, start_clock);
    store_u32(rdram, address::level_clock, start_clock);
    for (uint32_t axis = 0; axis < 3; ++axis) {
        store_f32(rdram, position + 4 * axis, 10.0f * static_cast<float>(axis + 1));
        store_f32(rdram, target + 4 * axis, -1.0f - static_cast<float>(axis));
    }
}

void EffectTest::TearDown() {
    running = nullptr;
    ConsoleTest::TearDown();
}

void EffectTest::plant_script(uint32_t variant, const std::vector<Step>& steps) {
    uint32_t script = scripts + 0x1000 * variant;
    store_u32(rdram, address::script_table + 4 * variant, script);
    // Runs one past the last step to write the closing step of routine 0. At 16 bytes a step, 256
    // steps fill the variant's 0x1000 bytes and the closing one falls at the start of the next
    // variant's area. Variants must stay below 16 to keep clear of the data at 0x80310000.
    for (uint32_t n = 0; n <= steps.size(); ++n) {
        Step s = n < steps.size() ? steps[n] : Step{0};
        store_u32(rdram, script + 16 * n, s.routine);
        store_u32(rdram, script + 16 * n + 4, s.word1);
        store_u32(rdram, script + 16 * n + 8, s.word2);
        store_u32(rdram, script + 16 * n + 12, s.word3);
    }
}

uint32_t EffectTest::create(uint32_t variant, uint32_t angles, float param_a, float param_b, float hold) {
    return call_with(func_80020D70, position, angles, param_a, param_b, hold, variant);
}

void EffectTest::set_clock(uint32_t clock) {
    // The old clock has to be copied before the next line overwrites it.
    store_u32(rdram, address::previous_clock, load_u32(rdram, address::level_clock));
    store_u32(rdram, address::level_clock, clock);
}

uint32_t EffectTest::update_at(uint32_t object, uint32_t clock) {
    set_clock(clock);
    // Cleared first, so a non-zero answer comes from this update and not an earlier one.
    store_u32(rdram, result_word, 0);
    call(func_800213B8, {object, result_word});
    return load_u32(rdram, result_word);
}

uint32_t EffectTest::word(uint32_t object, uint32_t offset) const {
    return load_u32(rdram, object + offset);
}
float EffectTest::real(uint32_t object, uint32_t offset) const {
    return load_f32(rdram, object + offset);
}
uint32_t EffectTest::step_index(uint32_t object) const {
    return load_u8(rdram, object + field::step);
}

std::vector<float> EffectTest::vector_at(uint32_t address) const {
    return {load_f32(rdram, address), load_f32(rdram, address + 4), load_f32(rdram, address + 8)};
}

std::vector<std::string> EffectTest::lines() const {
    std::vector<std::string> result;
    for (const StepCall& c : step_calls) {
        result.push_back(c.line);
    }
    return result;
}

}  // namespace effect_testing
