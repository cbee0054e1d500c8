/*
 * Overwrites the entry of compiled functions in the running process and checks the entry bytes,
 * the results of calls and the page protection around each change. The first two tests share one
 * path: take a function's address, record its bytes or protection, change them, call the function
 * through a zeroed context, then put the recorded state back. The functions and their pages belong
 * to the whole process, so a test that left an entry patched or writable would upset later
 * expectations. The death test covers an address with no code behind it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "patchable_game_functions.h"
#include "platform/code_protection.h"
#include "recomp/mods/function_entry_patch.h"

namespace function_entry_patch_test {

namespace {

using namespace recomp::mods;

// Triples a0, so a call with 7 returns 21 once the jump is taken.
void replacement_function(uint8_t*, recomp_context* ctx) {
    ctx->r2 = ctx->r4 * 3;
}

uintptr_t entry_of(recomp_func_t* function) {
    return reinterpret_cast<uintptr_t>(function);
}

// The memory base is null, so this suits only functions that work on registers: a0 goes in through
// r4, the result comes back in r2 and the other registers start at zero.
uint64_t run(recomp_func_t* function, uint64_t a0) {
    recomp_context ctx{};
    ctx.r4 = a0;
    function(nullptr, &ctx);
    return ctx.r2;
}

platform::RangeProtection protection_of(uintptr_t entry) {
    std::optional<platform::RangeProtection> pages =
        platform::query_protection(reinterpret_cast<const void*>(entry), function_entry_size);
    // ASSERT_TRUE needs a void function, so a failed query is reported here and yields an empty
    // list.
    EXPECT_TRUE(pages.has_value());
    return pages.value_or(platform::RangeProtection{});
}

void expect_same_protection(const platform::RangeProtection& actual, const platform::RangeProtection& expected) {
    // Stops the loop from indexing past the shorter list; it leaves only this helper, and the
    // calling test goes on.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].page, expected[i].page);
        EXPECT_EQ(actual[i].access, expected[i].access);
    }
}

TEST(FunctionEntryPatch, ThePatchedFunctionJumpsToTheTargetAndRestoringBringsItBack) {
    const uintptr_t entry = entry_of(patchable_game_function_b);
    ASSERT_EQ(entry % 16, 0u);
    const FunctionEntryBytes before = read_function_entry(entry);
    const platform::RangeProtection protection_before = protection_of(entry);

    patch_function_entry(entry, ModFunctionRef{replacement_function});
    const FunctionEntryBytes patched = read_function_entry(entry);
    const uint64_t target = reinterpret_cast<uint64_t>(&replacement_function);
    EXPECT_EQ(patched[0], 0x48);  // mov rax, imm64
    EXPECT_EQ(patched[1], 0xB8);
    uint64_t immediate = 0;
    // The immediate starts at byte 2, which is not aligned for a 64-bit read, so it is copied. Two
    // opcode bytes, eight of address and two of jump make 12, which leaves bytes 12 to 15
    // unchanged.
    std::memcpy(&immediate, &patched[2], sizeof(immediate));
    EXPECT_EQ(immediate, target);
    EXPECT_EQ(patched[10], 0xFF);  // jmp rax
    EXPECT_EQ(patched[11], 0xE0);
    EXPECT_EQ(std::memcmp(&patched[12], &before[12], 4), 0) << "bytes past the jump stay";
    EXPECT_EQ(run(patchable_game_function_b, 7), 21u);
    EXPECT_EQ(run(patchable_game_function_a, 7), test_support::result_of_a(7)) << "the neighbour is untouched";
    EXPECT_EQ(run(patchable_game_function_c, 7), test_support::result_of_c(7)) << "the neighbour is untouched";
    expect_same_protection(protection_of(entry), protection_before);

    restore_function_entry(entry, before);
    EXPECT_EQ(read_function_entry(entry), before);
    EXPECT_EQ(run(patchable_game_function_b, 7), test_support::result_of_b(7));
    expect_same_protection(protection_of(entry), protection_before);
}

TEST(FunctionEntryPatch, UnprotectingAnEntryGivesTheProtectionItHadAndLeavesItWritableAndExecutable) {
    const uintptr_t entry = entry_of(patchable_game_function_a);
    const platform::RangeProtection protection_before = protection_of(entry);
    ASSERT_FALSE(protection_before.empty());
    EXPECT_TRUE(protection_before.front().access & platform::page_execute);
    EXPECT_FALSE(protection_before.front().access & platform::page_write);

    const platform::RangeProtection previous = unprotect_function_entry(entry);
    expect_same_protection(previous, protection_before);
    for (const platform::PageProtection& page : protection_of(entry)) {
        EXPECT_EQ(page.access, platform::page_read | platform::page_write | platform::page_execute);
    }
    EXPECT_EQ(run(patchable_game_function_a, 1), test_support::result_of_a(1));
    // Restores from the returned value, not from the test's own query, to show that this value is
    // enough to undo the change.
    ASSERT_TRUE(platform::restore_protection(previous));
    expect_same_protection(protection_of(entry), protection_before);
}

TEST(FunctionEntryPatchDeathTest, AnEntryThatIsNotMappedEndsTheProgramNamingIt) {
    // The exit happens in the death test's child process, so the test program itself goes on.
    // Address 16 is printed in hex as 0x10.
    EXPECT_EXIT(unprotect_function_entry(16), testing::ExitedWithCode(1),
                "Could not make the code at 0x10 writable\nExiting with exit status '1'\\. Function "
                "unprotect_function_entry");
}

}  // namespace

}  // namespace function_entry_patch_test
