// The C text generator's text, compiled: the build writes the text of the MIPS corpus
// (support/mips_corpus.h) and compiles it as C with c_text_kit.h. Every corpus function, run
// from random registers and data in both floating-point register modes, must leave the same
// registers and console memory as the reference interpreter running the MIPS words.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "c_text_functions.h"
#include "live_code_fixture.h"
#include "recomp/memory.h"
#include "support/mips_corpus.h"

namespace c_text_corpus_test {

namespace {

using namespace test_support::mips_corpus;

recomp_func_t* compiled_function(uint32_t vram) {
    for (unsigned i = 0; i < c_text_function_count; ++i) {
        if (c_text_functions[i].vram == vram) {
            return c_text_functions[i].function;
        }
    }
    return nullptr;
}

class CTextCorpus : public live_code::LiveCodeTest {
protected:
    Zentrock::Context context = corpus_context();
};

TEST_F(CTextCorpus, EveryFunctionIsCompiledUnderItsAddress) {
    ASSERT_EQ(c_text_function_count, context.functions.size());
    for (const Zentrock::Function& function : context.functions) {
        EXPECT_NE(compiled_function(function.vram), nullptr) << function.name;
    }
}

TEST_F(CTextCorpus, EveryFunctionAgreesWithTheInterpreter) {
    constexpr uint32_t seeds = 16;
    for (const Entry& entry : corpus_entries()) {
        recomp_func_t* function = compiled_function(entry.vram);
        ASSERT_NE(function, nullptr) << fmt::format("0x{:08X}", entry.vram);
        for (uint32_t seed = 1; seed <= seeds; ++seed) {
            for (bool fr : {true, false}) {
                prepare_corpus_state(seed, fr, entry);
                EXPECT_EQ(compare_runs(function, context, entry.vram, "text"), "")
                    << fmt::format("function 0x{:08X}, seed {}, FR {}", entry.vram, seed, fr);
            }
        }
    }
}

TEST_F(CTextCorpus, RelocatedImmediatesReachTheRelocatedAddress) {
    recomp_func_t* function = compiled_function(relocated_function_address);
    ASSERT_NE(function, nullptr);
    recomp::store_u32(rdram, far_data_address, 0x13572468);
    ctx.r28 = live_code::sign_extend(live_code::data_address);
    function(rdram, &ctx);
    EXPECT_EQ(ctx.r8, live_code::sign_extend(0x80310000));  // the high half rounded up
    EXPECT_EQ(ctx.r2, 0x13572468u);
    EXPECT_EQ(ctx.r9, live_code::sign_extend(far_data_address));
    EXPECT_EQ(ctx.r10, live_code::sign_extend(far_data_address));
}

}  // namespace

}  // namespace c_text_corpus_test
