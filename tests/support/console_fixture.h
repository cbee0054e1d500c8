#pragma once
// The shared fixture for recompiled routines and console records: console memory reserved
// the product's way, a fresh register context with a console stack, and helpers for the
// MIPS calling conventions.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>

#include "recomp/calls.h"
#include "recomp/console_memory.h"
#include "recomp/context.h"
#include "recomp/memory.h"

namespace test_support {

class ConsoleTest : public ::testing::Test {
protected:
    // The console stack starts here and grows down; tests keep their data below 0x80700000.
    static constexpr uint32_t stack_top = 0x807FFF00;

    void SetUp() override;

    // Arguments in call order: the first four go to a0..a3, the rest to the stack words
    // the callee reads at sp + 0x10 and up.
    void set_arguments(std::initializer_list<uint32_t> values);

    void call(recomp_func_t* routine) {
        routine(rdram, &ctx);
    }
    // Sets the arguments, calls the routine and returns its v0.
    uint32_t call(recomp_func_t* routine, std::initializer_list<uint32_t> arguments) {
        set_arguments(arguments);
        call(routine);
        return v0();
    }

    // Calls `routine` the way a calling routine does: from a frame of the fixture's own, with
    // the arguments placed by the calling convention (floats, doubles, recomp::Word64 and
    // 32-bit words, as recomp::call_routine takes them); returns its v0.
    template <typename... Arguments>
    uint32_t call_with(recomp_func_t* routine, Arguments... arguments) {
        constexpr unsigned slots = recomp::convention::slots_of<Arguments...>();
        recomp::StackFrame frame(rdram, &ctx, slots > 4 ? 4 * slots : 0x10);
        return frame.call(routine, arguments...);
    }

    uint32_t v0() const {
        return recomp::result(&ctx);
    }
    uint32_t v1() const {
        return static_cast<uint32_t>(ctx.r3);
    }
    float f0() const {
        return recomp::result_f32(&ctx);
    }
    double f0_double() const {
        return recomp::result_f64(&ctx);
    }

    std::unique_ptr<recomp::ConsoleMemory> memory;
    uint8_t* rdram = nullptr;
    recomp_context ctx{};
};

}  // namespace test_support
