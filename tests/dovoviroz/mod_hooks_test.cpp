/*
 * Tests the hook slot table, the order in which a slot's callbacks run, and the accessors through
 * which a callback reads the hooked function's result. A test fills slots with plain function
 * pointers, sets the registers as they would be at the hook point and calls run_hook directly.
 * Callbacks carry no user data, so input and output pass through the recorder or the namespace
 * variables, which a test must set before it runs the hook. The slot table outlives a test, so the
 * fixture empties it on both sides.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "mod_callback_recorder.h"
#include "recomp/arithmetic.h"
#include "recomp/mods/mod_hooks.h"
#include "recomp/overlays.h"
#include "support/child_process.h"
#include "support/console_fixture.h"

namespace mod_hooks_test {

namespace {

using namespace recomp::mods;
using test_support::callback_calls;
using test_support::CallbackCall;
using test_support::recording_callback;

// Compares raw bytes, including f_odd, which points into a context. A copy keeps the pointer of
// its source and so compares equal, while a context reset at another address could differ there.
bool same_registers(const recomp_context& a, const recomp_context& b) {
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

class ModHooksTest : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        clear_hook_slots();
        callback_calls().clear();
        // The accessors are found by name through the base exports, so without this the lookups
        // would return null.
        register_hook_exports();
    }
    void TearDown() override {
        clear_hook_slots();
    }

    // Calls the accessor exported under `name`.
    void get_return(const char* name, recomp_context* caller) {
        recomp_func_t* accessor = recomp::overlays::find_base_export(name);
        // A failed assertion leaves only this helper and not the calling test; it keeps a null
        // accessor from being called.
        ASSERT_NE(accessor, nullptr) << name;
        accessor(rdram, caller);
    }
};

// Mods 0, 1 and 2 register in index order; the mod order is 2, 0, 1.
TEST_F(ModHooksTest, EntryCallbacksRunInModOrderAndReturnCallbacksInReverseEachFromTheHookPoint) {
    test_support::OrderedMods mods;
    resize_hook_slots(2);
    // Slot 0 stays an entry slot. With the mod order 2, 0, 1 it must call 2, 0, 1, and slot 1 must
    // call 1, 0, 2.
    set_hook_slot_return(1, true);
    for (std::size_t slot : {0u, 1u}) {
        // Callbacks are added in index order, which is neither of the two expected orders, so a
        // sort that did nothing would show.
        add_hook_callback(slot, 0, recording_callback<0>);
        add_hook_callback(slot, 1, recording_callback<1>);
        add_hook_callback(slot, 2, recording_callback<2>);
    }
    sort_hook_callbacks(mods.manager);

    struct Case {
        std::size_t slot;
        std::vector<int> order;
    };
    for (const Case& c : {Case{0, {2, 0, 1}}, Case{1, {1, 0, 2}}}) {
        callback_calls().clear();
        ctx.r4 = 0x11223344;
        ctx.r2 = 0x55;
        // Callback 0 leaves the value 0 as its mark, which untouched memory could also hold, so
        // its word starts as something else.
        recomp::store_u32(rdram, test_support::callback_marks, 0xFFFFFFFF);
        const recomp_context before = ctx;
        run_hook(rdram, &ctx, c.slot);
        std::vector<CallbackCall> expected;
        for (int number : c.order) {
            // The second value is a0 as the callback saw it: each must find the hook point's
            // value, whatever the callbacks before it did.
            expected.push_back({number, 0x11223344});
        }
        EXPECT_EQ(callback_calls(), expected) << "slot " << c.slot;
        EXPECT_TRUE(same_registers(ctx, before)) << "the hooked function goes on with its own registers";
        for (int number : c.order) {
            EXPECT_EQ(recomp::load_u32(rdram, test_support::callback_marks + 4 * number), static_cast<uint32_t>(number))
                << "console memory keeps what a callback wrote";
        }
    }
}

TEST_F(ModHooksTest, ASlotWithoutCallbacksAndSlotsRegrownAfterShrinkingCallNothing) {
    resize_hook_slots(3);
    add_hook_callback(2, 0, recording_callback<0>);
    // Shrinking to one slot drops slot 2 with its callback. Growing back to three must give an
    // empty slot 2, not the old one.
    resize_hook_slots(1);
    resize_hook_slots(3);
    EXPECT_EQ(hook_slot_count(), 3u);
    const recomp_context before = ctx;
    for (std::size_t slot : {0u, 1u, 2u}) {
        run_hook(rdram, &ctx, slot);
    }
    EXPECT_TRUE(callback_calls().empty());
    EXPECT_TRUE(same_registers(ctx, before));
    clear_hook_slots();
    EXPECT_EQ(hook_slot_count(), 0u);
}

// The registers a return callback finds after its own calls, and what the accessor it then
// calls leaves there.
constexpr uint64_t callee_v0 = 0x5555555555555555;
// The patterns differ from each other and, in f0 and f1, between the high and low words, so a
// register only half written can be told from one left alone.
constexpr uint64_t callee_v1 = 0x6666666666666666;
constexpr uint64_t callee_f0 = 0x1111111122222222;
constexpr uint64_t callee_f1 = 0x3333333344444444;

// Names the accessor for the next run; it must be set before run_hook, as the callback uses the
// lookup's result unchecked.
const char* accessor_name = nullptr;
// A copy taken inside the callback, because run_hook gives the hooked function its own registers
// back and the caller's context shows nothing of what the accessor did.
recomp_context registers_after_accessor;

// Overwrites all four result registers first, so a right answer can only come from the result kept
// for the running hook.
void return_callback_calling_accessor(uint8_t* rdram, recomp_context* ctx) {
    ctx->r2 = callee_v0;  // what the callback's own calls left in the result registers
    ctx->r3 = callee_v1;
    ctx->f0.u64 = callee_f0;
    ctx->f1.u64 = callee_f1;
    recomp::overlays::find_base_export(accessor_name)(rdram, ctx);
    registers_after_accessor = *ctx;
}

TEST_F(ModHooksTest, EachAccessorGivesItsPartOfTheResultAsTheHookedFunctionReturnedIt) {
    struct Case {
        const char* accessor;
        bool fr_set;
        uint64_t v0, v1, f0, f1;  // as the hooked function returned them
        // A register the accessor must not touch is expected to hold the callback's own value, not
        // the hooked function's.
        uint64_t expected_v0, expected_v1, expected_f0, expected_f1;
    };
    // 3.25 is 0x400A000000000000, so its two words differ and swapping or losing one would show.
    const uint64_t double_bits = std::bit_cast<uint64_t>(3.25);
    // 32-bit results come back sign-extended even for u32 and ptr: 0x0000000180000002 gives
    // 0xFFFFFFFF80000002. Narrower ones are cut first, so 0x12348001 gives 0xFFFFFFFFFFFF8001 as
    // s16 but 0x8001 as u16. The 64-bit ones use v0 and v1, each half extended on its own. A float
    // replaces just the low word of f0, whose high word stays 0x11111111.
    const Case cases[] = {
        {"recomphook_get_return_s32", false, 0x0000000180000002, 0, 0, 0, 0xFFFFFFFF80000002, callee_v1, callee_f0,
         callee_f1},
        {"recomphook_get_return_u32", false, 0x0000000180000002, 0, 0, 0, 0xFFFFFFFF80000002, callee_v1, callee_f0,
         callee_f1},
        {"recomphook_get_return_ptr", false, 0xFFFFFFFF80123450, 0, 0, 0, 0xFFFFFFFF80123450, callee_v1, callee_f0,
         callee_f1},
        {"recomphook_get_return_s32", false, 0x7FFFFFFF, 0, 0, 0, 0x7FFFFFFF, callee_v1, callee_f0, callee_f1},
        {"recomphook_get_return_s16", false, 0x0000000012348001, 0, 0, 0, 0xFFFFFFFFFFFF8001, callee_v1, callee_f0,
         callee_f1},
        {"recomphook_get_return_s16", false, 0x0000000012347FFF, 0, 0, 0, 0x7FFF, callee_v1, callee_f0, callee_f1},
        {"recomphook_get_return_u16", false, 0xFFFFFFFF12348001, 0, 0, 0, 0x8001, callee_v1, callee_f0, callee_f1},
        {"recomphook_get_return_s8", false, 0x00000000123456F0, 0, 0, 0, 0xFFFFFFFFFFFFFFF0, callee_v1, callee_f0,
         callee_f1},
        {"recomphook_get_return_u8", false, 0xFFFFFFFF123456F0, 0, 0, 0, 0xF0, callee_v1, callee_f0, callee_f1},
        {"recomphook_get_return_s64", false, 0x1234567887654321, 0xABCDEF017FFFFFFF, 0, 0, 0xFFFFFFFF87654321,
         0x7FFFFFFF, callee_f0, callee_f1},
        {"recomphook_get_return_u64", false, 0x0000000000000001, 0x00000000FFFFFFFF, 0, 0, 1, 0xFFFFFFFFFFFFFFFF,
         callee_f0, callee_f1},
        {"recomphook_get_return_float", false, 0, 0, 0xAAAAAAAA3F800000, 0, callee_v0, callee_v1, 0x111111113F800000,
         callee_f1},
        // With FR clear the odd register f1 is f0's high word: the double comes back whole.
        {"recomphook_get_return_double", false, 0, 0, double_bits, 0x9999999999999999, callee_v0, callee_v1,
         double_bits, callee_f1},
        // With FR set f1 has its own slot: the low words of f0 and f1 come back.
        {"recomphook_get_return_double", true, 0, 0, 0xAAAAAAAA00000001, 0xBBBBBBBB00000002, callee_v0, callee_v1,
         0x1111111100000001, 0x3333333300000002},
    };
    resize_hook_slots(1);
    set_hook_slot_return(0, true);
    add_hook_callback(0, 0, return_callback_calling_accessor);
    for (const Case& c : cases) {
        // Also undoes the FR setting of an earlier case.
        recomp::reset_context(&ctx);
        if (c.fr_set) {
            // The mode and the pointer to the odd registers change together, and the pointer has
            // to lead into this very context.
            ctx.f_odd = reinterpret_cast<uint8_t*>(&ctx) + recomp::f_odd_set_offset;
            ctx.fr_mode = 1;
        }
        ctx.r2 = c.v0;
        ctx.r3 = c.v1;
        ctx.f0.u64 = c.f0;
        ctx.f1.u64 = c.f1;
        accessor_name = c.accessor;
        run_hook(rdram, &ctx, 0);
        const recomp_context& after = registers_after_accessor;
        EXPECT_EQ(after.r2, c.expected_v0) << c.accessor;
        EXPECT_EQ(after.r3, c.expected_v1) << c.accessor;
        EXPECT_EQ(after.f0.u64, c.expected_f0) << c.accessor << (c.fr_set ? " FR set" : "");
        EXPECT_EQ(after.f1.u64, c.expected_f1) << c.accessor << (c.fr_set ? " FR set" : "");
    }
}

// An outer hooked function (v0 = 0x100) whose return callback calls an inner hooked function
// (v0 = 0x200): inside the inner hook the accessor reads the inner result, after it the outer.
std::vector<uint64_t> results_read;

void inner_return_callback(uint8_t* rdram, recomp_context* ctx) {
    recomphook_get_return_s32(rdram, ctx);
    results_read.push_back(ctx->r2);
}

// Plays the inner hooked function itself: it sets v0 as that function would and runs slot 1 from
// inside slot 0.
void outer_return_callback(uint8_t* rdram, recomp_context* ctx) {
    recomphook_get_return_s32(rdram, ctx);
    results_read.push_back(ctx->r2);
    ctx->r2 = 0x200;  // the inner function returns
    run_hook(rdram, ctx, 1);
    // Overwritten so that the third read must fetch 0x100 again from the outer hook, instead of
    // finding it still in v0.
    ctx->r2 = 0x999;
    recomphook_get_return_s32(rdram, ctx);
    results_read.push_back(ctx->r2);
}

TEST_F(ModHooksTest, NestedHooksReadTheInnerResultInsideAndTheOuterOneAfter) {
    // Neither slot is marked as a return slot; the accessors read the hook point's registers all
    // the same.
    resize_hook_slots(2);
    add_hook_callback(0, 0, outer_return_callback);
    add_hook_callback(1, 0, inner_return_callback);
    results_read.clear();
    ctx.r2 = 0x100;
    run_hook(rdram, &ctx, 0);
    EXPECT_EQ(results_read, (std::vector<uint64_t>{0x100, 0x200, 0x100}));
    EXPECT_EQ(ctx.r2, 0x100u);
}

[[noreturn]] void throwing_callback(uint8_t*, recomp_context*) {
    throw std::runtime_error("callback failed");
}

// Outside any hook (never begun, or ended by an exception out of a callback) an accessor has no
// result to read and changes no register.
TEST_F(ModHooksTest, AccessorsWithNoHookRunningChangeNoRegister) {
    const char* const names[] = {
        "recomphook_get_return_s32",   "recomphook_get_return_u32",    "recomphook_get_return_ptr",
        "recomphook_get_return_s16",   "recomphook_get_return_u16",    "recomphook_get_return_s8",
        "recomphook_get_return_u8",    "recomphook_get_return_s64",    "recomphook_get_return_u64",
        "recomphook_get_return_float", "recomphook_get_return_double",
    };
    resize_hook_slots(1);
    add_hook_callback(0, 0, throwing_callback);
    ctx.r2 = 0x77;
    // The exception passes through run_hook, which must still end the hook on the way out;
    // otherwise the accessors below would find 0x77.
    EXPECT_THROW(run_hook(rdram, &ctx, 0), std::runtime_error);
    for (const char* name : names) {
        recomp::reset_context(&ctx);
        ctx.r2 = 0x1234567812345678;
        ctx.r3 = 0x8765432187654321;
        ctx.f0.u64 = 0x0102030405060708;
        ctx.f1.u64 = 0x1112131415161718;
        const recomp_context before = ctx;
        get_return(name, &ctx);
        EXPECT_TRUE(same_registers(ctx, before)) << name;
    }
}

TEST_F(ModHooksTest, ASlotIndexOutsideTheTableEndsTheProcessNamingIt) {
    struct Case {
        std::size_t slots;
        std::size_t index;
        const char* line;
    };
    // The first index past the end, an empty table, and the largest index, which would pass a
    // check that added one to it or took it as signed.
    const Case cases[] = {
        {3, 3, "Hook slot 3 triggered, but only 3 hook slots have been registered!\n"},
        {0, 0, "Hook slot 0 triggered, but only 0 hook slots have been registered!\n"},
        {3, SIZE_MAX, "Hook slot 18446744073709551615 triggered, but only 3 hook slots have been registered!\n"},
    };
    for (const Case& c : cases) {
        // run_hook ends the process here, so each case runs in a child and the test reads its
        // output and exit status.
        test_support::ChildOutcome outcome = test_support::run_in_child([&] {
            resize_hook_slots(c.slots);
            run_hook(rdram, &ctx, c.index);
        });
        EXPECT_TRUE(outcome.exited) << "signal " << outcome.signal;
        EXPECT_EQ(outcome.exit_status, 1);
        EXPECT_EQ(outcome.out, c.line);
        std::vector<std::string> errors = test_support::lines_of(outcome.err);
        // Stops here on any other count, since both lines are indexed below.
        ASSERT_EQ(errors.size(), 2u) << outcome.err;
        EXPECT_EQ(errors[0], "Encountered an error with loaded mods: hook slot out of bounds");
        // Just the start of the line and a part of the path are compared, so the test doesn't
        // depend on where the sources lie or on the position within the file.
        EXPECT_TRUE(errors[1].starts_with("Exiting with exit status '1'. Function run_hook, at file ")) << errors[1];
        EXPECT_NE(errors[1].find("dovoviroz/src/mod_hooks"), std::string::npos) << errors[1];
    }
}

}  // namespace

}  // namespace mod_hooks_test
