// Generated code against the reference interpreter: seeded random instruction sequences,
// hand-written functions with branches, delay slots, likely branches, calls and a jump table, and
// the MIPS corpus that the C text is checked with run from the same registers and console memory
// both ways and must end with the same registers and
// the same bytes. Float compares never see NaN here (live code and the console differ there by
// design); the sequences keep float values bounded so no operation can make one.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "live_code_fixture.h"
#include "support/mips_assembler.h"
#include "support/mips_corpus.h"
#include "support/mips_sequences.h"

namespace live_generator_differential_test {

namespace {

using namespace test_support::mips;
namespace mips_corpus = test_support::mips_corpus;
using live_code::code_address;
using live_code::sign_extend;

class LiveDifferentialTest : public live_code::LiveCodeTest {
protected:
    // Runs the context's first function both ways from the current state; an empty text when
    // they agree, else what differs.
    std::string compare_runs(const Zentrock::Context& context) {
        bool translated = false;
        Zentrock::LiveGeneratorOutput output = translate(context, translated);
        if (!translated || !output.good) {
            return "not generated";
        }
        return LiveCodeTest::compare_runs(output.functions[0], context, code_address, "live");
    }
};

std::string listing(const std::vector<uint32_t>& words) {
    std::string text;
    for (uint32_t word : words)
        text += fmt::format(" {:08X}", word);
    return text;
}

TEST_F(LiveDifferentialTest, RandomSequencesAgreeWithTheInterpreter) {
    constexpr uint32_t sequences = 10000;
    unsigned failures = 0;
    for (uint32_t seed = 1; seed <= sequences && failures < 5; ++seed) {
        randomize_state(seed);
        const std::vector<uint32_t> words = test_support::mips_sequences::random_sequence(seed, 24);
        const std::string differences = compare_runs(live_code::context_of({{code_address, words}}));
        if (!differences.empty()) {
            ++failures;
            ADD_FAILURE() << "sequence " << seed << ":" << differences << "\n  words:" << listing(words);
        }
    }
}

TEST_F(LiveDifferentialTest, HandWrittenFunctionsWithCallsLoopsAndAJumpTableAgree) {
    const uint32_t sum = code_address + 0x100;
    const uint32_t dispatch = code_address + 0x200;
    const uint32_t table = dispatch + 4 * 20;  // right after the function's 20 words
    const std::vector<uint32_t> dispatch_words = mips_corpus::switch_function(table);
    ASSERT_EQ(4 * dispatch_words.size(), table - dispatch);
    const Zentrock::Context context =
        live_code::context_of({{code_address, mips_corpus::calling_function(sum, dispatch)},
                               {sum, mips_corpus::sum_loop()},
                               {dispatch, dispatch_words}},
                              mips_corpus::switch_table(dispatch));
    struct Case {
        uint64_t a0;
        uint64_t a1;
        uint64_t s2;  // the loop's sum of 1..a0 + 1 plus the case's value
        uint64_t s0;
        uint64_t s1;  // the likely branch is taken only for a sum of 0
    };
    const uint64_t minus_one = ~uint64_t{0};
    const Case cases[] = {{4, 0, 25, 100, 203},        {0, 1, 12, 100, 203}, {9, 2, 68, 100, 203},
                          {1, 3, 13, 100, 203},        {2, 4, 5, 100, 203},  {3, minus_one, 9, 100, 203},
                          {minus_one, 1, 11, 107, 200}};
    for (const Case& c : cases) {
        recomp::reset_context(&ctx);
        ctx.r29 = sign_extend(stack_top);
        ctx.r4 = c.a0;
        ctx.r5 = c.a1;
        ctx.r16 = 100;
        ctx.r17 = 200;
        EXPECT_EQ(compare_runs(context), "") << "a0 " << c.a0 << " a1 " << c.a1;
        EXPECT_EQ(ctx.r18, c.s2) << "a0 " << c.a0 << " a1 " << c.a1;
        EXPECT_EQ(ctx.r16, c.s0) << "a0 " << c.a0 << " a1 " << c.a1;
        EXPECT_EQ(ctx.r17, c.s1) << "a0 " << c.a0 << " a1 " << c.a1;
    }
}

// The live functions of the corpus by address, for its calls through a register.
const Zentrock::Context* corpus = nullptr;
const Zentrock::LiveGeneratorOutput* corpus_code = nullptr;
recomp_func_t* corpus_function(uint32_t vram) {
    const auto listed = corpus->function_indices_by_vram.find(vram);
    return listed == corpus->function_indices_by_vram.end() ? nullptr
                                                            : corpus_code->functions.at(listed->second.front());
}

// The corpus the C text is checked with: live code gives the same results as its text.
TEST_F(LiveDifferentialTest, CorpusFunctionsAgreeWithTheInterpreter) {
    const Zentrock::Context context = mips_corpus::corpus_context();
    const int32_t section_addresses[] = {static_cast<int32_t>(mips_corpus::code_address),
                                         static_cast<int32_t>(mips_corpus::relocated_section_address)};
    inputs.local_section_addresses = section_addresses;
    inputs.get_function = &corpus_function;
    bool translated = false;
    ::testing::internal::CaptureStdout();  // the corpus's tail call is reported there
    const Zentrock::LiveGeneratorOutput output = translate(context, translated);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(translated && output.good);
    corpus = &context;
    corpus_code = &output;
    for (const mips_corpus::Entry& entry : mips_corpus::corpus_entries()) {
        recomp_func_t* function = corpus_function(entry.vram);
        ASSERT_NE(function, nullptr);
        for (uint32_t seed = 1; seed <= 8; ++seed) {
            for (bool fr : {true, false}) {
                prepare_corpus_state(seed, fr, entry);
                EXPECT_EQ(LiveCodeTest::compare_runs(function, context, entry.vram, "live"), "")
                    << fmt::format("function 0x{:08X}, seed {}, FR {}", entry.vram, seed, fr);
            }
        }
    }
    corpus = nullptr;
    corpus_code = nullptr;
}

TEST_F(LiveDifferentialTest, RandomInstructionWordsTranslateOrFailWithAMessage) {
    std::mt19937 random(1234);
    for (int sequence = 0; sequence < 2000; ++sequence) {
        std::vector<uint32_t> words;
        for (int i = 0; i < 6; ++i) {
            words.push_back(static_cast<uint32_t>(random()));
        }
        words.push_back(jr_ra);
        words.push_back(nop);
        const Zentrock::Context context = live_code::context_of({{code_address, words}});
        testing::internal::CaptureStderr();
        bool translated = false;
        Zentrock::LiveGeneratorOutput output = translate(context, translated);
        const std::string messages = testing::internal::GetCapturedStderr();
        if (!translated) {
            EXPECT_NE(messages, "") << listing(words);
        } else if (output.good) {
            EXPECT_NE(output.functions[0], nullptr) << listing(words);
        }
    }
}

}  // namespace

}  // namespace live_generator_differential_test
