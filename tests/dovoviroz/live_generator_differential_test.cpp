// Generated code against the reference interpreter: seeded random instruction sequences,
// hand-written functions with branches, delay slots, likely branches, calls and a jump table, and
// the MIPS corpus that the C text is checked with run from the same registers and console memory
// both ways and must end with the same registers and
// the same bytes. Float compares never see NaN here (live code and the console differ there by
// design); the sequences keep float values bounded so no operation can make one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "live_code_fixture.h"
#include "support/mips_assembler.h"
#include "support/mips_corpus.h"

namespace live_generator_differential_test {

namespace {

using namespace test_support::mips;
namespace mips_corpus = test_support::mips_corpus;
using live_code::code_address;
using live_code::data_address;
using live_code::data_size;
using live_code::sign_extend;

using live_code::base_register;
using live_code::doubles_offset;
using live_code::float_values;
using live_code::integer_bytes;
using live_code::singles_offset;

// What a float register holds, so that operations are only chosen where they cannot make a NaN
// or an out-of-range conversion.
struct FloatState {
    enum class Kind {
        Single,
        Double,
        Word,
        Long
    } kind = Kind::Word;
    double max_abs = 0;  // bounds of the magnitude of a Single or Double
    double min_abs = 0;
    bool non_negative = false;
};

class SequenceWriter {
public:
    explicit SequenceWriter(uint32_t seed) : random_(seed) {
        for (uint32_t n = 0; n < 32; ++n) {
            floats_[n] = n < 16 ? FloatState{FloatState::Kind::Single, 100, 1, false}
                                : FloatState{FloatState::Kind::Double, 100, 1, false};
        }
    }

    std::vector<uint32_t> write(unsigned length) {
        while (words_.size() < length) {
            add_operation();
        }
        words_.push_back(jr_ra);
        words_.push_back(nop);
        return words_;
    }

private:
    uint32_t below(uint32_t n) {
        return std::uniform_int_distribution<uint32_t>(0, n - 1)(random_);
    }
    template <typename T, std::size_t N>
    T pick(const T (&values)[N]) {
        return values[below(N)];
    }

    // Working registers 1..25, and register 0 now and then.
    uint32_t source() {
        return below(8) == 0 ? 0 : 1 + below(25);
    }
    uint32_t destination() {
        return below(16) == 0 ? 0 : 1 + below(25);
    }
    uint16_t immediate() {
        return static_cast<uint16_t>(below(0x10000));
    }

    void add_operation() {
        switch (below(12)) {
            case 0:
            case 1:
                return register_arithmetic();
            case 2:
                return shift();
            case 3:
            case 4:
                return immediate_arithmetic();
            case 5:
                return load();
            case 6:
                return store();
            case 7:
                return multiply_or_divide();
            case 8:
            case 9:
                return float_operation();
            case 10:
                return float_move();
            default:
                return branch_over();
        }
    }

    void register_arithmetic() {
        const uint32_t functs[] = {fn_add,  fn_addu, fn_sub,  fn_subu,  fn_and,   fn_or,   fn_xor,
                                   fn_nor,  fn_slt,  fn_sltu, fn_dadd,  fn_daddu, fn_dsub, fn_dsubu,
                                   fn_sllv, fn_srlv, fn_srav, fn_dsllv, fn_dsrlv, fn_dsrav};
        words_.push_back(r_type(pick(functs), source(), source(), destination()));
    }

    void shift() {
        const uint32_t functs[] = {fn_sll, fn_srl, fn_sra, fn_dsll, fn_dsrl, fn_dsra, fn_dsll32, fn_dsrl32, fn_dsra32};
        words_.push_back(r_type(pick(functs), 0, source(), destination(), below(32)));
    }

    void immediate_arithmetic() {
        const uint32_t opcodes[] = {op_addi, op_addiu, op_slti, op_sltiu, op_andi,
                                    op_ori,  op_xori,  op_lui,  op_daddi, op_daddiu};
        const uint32_t opcode = pick(opcodes);
        words_.push_back(i_type(opcode, opcode == op_lui ? 0 : source(), destination(), immediate()));
    }

    // An offset in [0, limit) aligned to `alignment`.
    uint16_t offset(uint32_t limit, uint32_t alignment) {
        return static_cast<uint16_t>(below(limit / alignment) * alignment);
    }

    void load() {
        struct Form {
            uint32_t opcode;
            uint32_t alignment;
        };
        const Form forms[] = {{op_lb, 1}, {op_lbu, 1}, {op_lh, 2},  {op_lhu, 2}, {op_lw, 4}, {op_lwu, 4},
                              {op_ld, 8}, {op_lwl, 1}, {op_lwr, 1}, {op_ldl, 1}, {op_ldr, 1}};
        const Form form = pick(forms);
        words_.push_back(i_type(form.opcode, base_register, destination(), offset(data_size - 8, form.alignment)));
    }

    void store() {
        struct Form {
            uint32_t opcode;
            uint32_t alignment;
        };
        const Form forms[] = {{op_sb, 1},  {op_sh, 2},  {op_sw, 4},  {op_sd, 8},   {op_swl, 1},
                              {op_swr, 1}, {op_sdl, 1}, {op_sdr, 1}, {op_swc1, 4}, {op_sdc1, 8}};
        const Form form = pick(forms);
        const uint32_t value = form.opcode == op_swc1 || form.opcode == op_sdc1 ? below(32) : source();
        words_.push_back(i_type(form.opcode, base_register, value, offset(integer_bytes - 8, form.alignment)));
    }

    void multiply_or_divide() {
        const uint32_t functs[] = {fn_mult, fn_multu, fn_div, fn_divu, fn_dmult, fn_dmultu, fn_ddiv, fn_ddivu};
        words_.push_back(r_type(pick(functs), source(), source(), 0));  // register 0 divides by zero
        words_.push_back(r_type(fn_mflo, 0, 0, destination()));
        words_.push_back(r_type(fn_mfhi, 0, 0, destination()));
        if (below(4) == 0) {
            words_.push_back(r_type(below(2) ? fn_mthi : fn_mtlo, source(), 0, 0));
        }
    }

    // A register of the kind, or none.
    std::optional<uint32_t> float_of(FloatState::Kind kind, double max_abs = 1e300) {
        std::vector<uint32_t> candidates;
        for (uint32_t n = 0; n < 32; ++n) {
            if (floats_[n].kind == kind && floats_[n].max_abs <= max_abs) {
                candidates.push_back(n);
            }
        }
        if (candidates.empty()) {
            return std::nullopt;
        }
        return candidates[below(static_cast<uint32_t>(candidates.size()))];
    }

    void float_operation() {
        const bool is_double = below(2) == 1;
        const FloatState::Kind kind = is_double ? FloatState::Kind::Double : FloatState::Kind::Single;
        const double limit = is_double ? 1e300 : 1e36;
        const uint32_t fmt = is_double ? fmt_d : fmt_s;
        const std::optional<uint32_t> fs = float_of(kind);
        const std::optional<uint32_t> ft = float_of(kind);
        if (!fs || !ft) {
            return load_float();
        }
        const FloatState a = floats_[*fs];
        const FloatState b = floats_[*ft];
        const uint32_t fd = below(32);
        FloatState result{kind, 0, 0, false};
        switch (below(9)) {
            case 0:
            case 1:  // add or subtract: the magnitude may cancel to 0
                result.max_abs = a.max_abs + b.max_abs;
                if (result.max_abs > limit) {
                    return;
                }
                words_.push_back(cop1(fmt, below(2) ? f_add : f_sub, fd, *fs, *ft));
                break;
            case 2:
                result = {kind, a.max_abs * b.max_abs, a.min_abs * b.min_abs, false};
                if (result.max_abs > limit) {
                    return;
                }
                words_.push_back(cop1(fmt, f_mul, fd, *fs, *ft));
                break;
            case 3:
                if (b.min_abs < 1e-3) {
                    return;
                }
                result = {kind, a.max_abs / b.min_abs, a.min_abs / b.max_abs, false};
                if (result.max_abs > limit) {
                    return;
                }
                words_.push_back(cop1(fmt, f_div, fd, *fs, *ft));
                break;
            case 4:
                result = a;
                result.non_negative = true;
                words_.push_back(cop1(fmt, f_abs, fd, *fs));
                break;
            case 5:
                result = a;
                result.non_negative = false;
                words_.push_back(cop1(fmt, f_neg, fd, *fs));
                break;
            case 6:
                if (!a.non_negative) {
                    return;
                }
                result = {kind, std::sqrt(a.max_abs), std::sqrt(a.min_abs), true};
                words_.push_back(cop1(fmt, f_sqrt, fd, *fs));
                break;
            case 7:
                return compare(fmt, *fs, *ft);
            default:
                return convert(is_double, *fs, fd);
        }
        floats_[fd] = result;
    }

    void convert(bool from_double, uint32_t fs, uint32_t fd) {
        const FloatState a = floats_[fs];
        const uint32_t fmt = from_double ? fmt_d : fmt_s;
        switch (below(4)) {
            case 0: {  // to the other precision
                if (from_double && a.max_abs > 1e36) {
                    return;
                }
                words_.push_back(cop1(fmt, from_double ? f_cvt_s : f_cvt_d, fd, fs));
                FloatState result = a;
                result.kind = from_double ? FloatState::Kind::Single : FloatState::Kind::Double;
                if (from_double && a.min_abs < 1e-36) {
                    result.min_abs = 0;
                }
                floats_[fd] = result;
                return;
            }
            case 1:
            case 2: {  // to a word, rounding as the instruction says
                if (a.max_abs > 2e9) {
                    return;
                }
                const uint32_t functs[] = {f_cvt_w, f_trunc_w, f_ceil_w, f_floor_w};
                words_.push_back(cop1(fmt, pick(functs), fd, fs));
                floats_[fd] = {FloatState::Kind::Word};
                return;
            }
            default:
                if (a.max_abs > 9e18) {
                    return;
                }
                words_.push_back(cop1(fmt, f_cvt_l, fd, fs));
                floats_[fd] = {FloatState::Kind::Long};
                return;
        }
    }

    void load_float() {
        const uint32_t ft = below(32);
        if (below(2) == 0) {
            words_.push_back(
                i_type(op_lwc1, base_register, ft, static_cast<uint16_t>(singles_offset + 4 * below(float_values))));
            floats_[ft] = {FloatState::Kind::Single, 100, 1, false};
        } else {
            words_.push_back(
                i_type(op_ldc1, base_register, ft, static_cast<uint16_t>(doubles_offset + 8 * below(float_values))));
            floats_[ft] = {FloatState::Kind::Double, 100, 1, false};
        }
    }

    // Moves between general and float registers and integer conversions to floats.
    void float_move() {
        const uint32_t fs = below(32);
        switch (below(8)) {
            case 0:
                words_.push_back(cop1_move(4, source(), fs));  // mtc1
                floats_[fs] = {FloatState::Kind::Word};
                return;
            case 1:
                words_.push_back(cop1_move(5, source(), fs));  // dmtc1
                floats_[fs] = {FloatState::Kind::Long};
                return;
            case 2:
                words_.push_back(cop1_move(0, destination(), fs));
                return;  // mfc1
            case 3:
                words_.push_back(cop1_move(1, destination(), fs));
                return;  // dmfc1
            case 4: {
                if (const std::optional<uint32_t> word = float_of(FloatState::Kind::Word)) {
                    const uint32_t fd = below(32);
                    const bool to_double = below(2) == 1;
                    words_.push_back(cop1(fmt_w, to_double ? f_cvt_d : f_cvt_s, fd, *word));
                    floats_[fd] = {to_double ? FloatState::Kind::Double : FloatState::Kind::Single, 2.2e9, 0, false};
                }
                return;
            }
            case 5: {
                if (const std::optional<uint32_t> long_value = float_of(FloatState::Kind::Long)) {
                    const uint32_t fd = below(32);
                    const bool to_double = below(2) == 1;
                    words_.push_back(cop1(fmt_l, to_double ? f_cvt_d : f_cvt_s, fd, *long_value));
                    floats_[fd] = {to_double ? FloatState::Kind::Double : FloatState::Kind::Single, 1e19, 0, false};
                }
                return;
            }
            case 6: {  // a rounding mode, read back
                const uint32_t r = 1 + below(25);
                words_.push_back(i_type(op_ori, 0, r, static_cast<uint16_t>(below(4))));
                words_.push_back(cop1_move(6, r, 31));
                words_.push_back(cop1_move(2, destination(), 31));
                return;
            }
            default:
                return load_float();
        }
    }

    // A compare and a branch on its condition over one instruction: the counter register gains
    // 1 from the delay slot (taken only, for a likely branch) and 100 when the branch falls through.
    void compare(uint32_t fmt, uint32_t fs, uint32_t ft) {
        const uint32_t conditions[] = {c_f, c_un, c_eq, c_ueq, c_olt, c_ult, c_ole, c_ule, c_lt, c_le};
        words_.push_back(cop1(fmt, f_compare + pick(conditions), 0, fs, ft));
        words_.push_back(cop1_branch(below(4), 2));
        add_counter_updates();
    }

    void branch_over() {
        const uint32_t rs = source();
        switch (below(3)) {
            case 0: {
                const uint32_t opcodes[] = {op_beq, op_bne, op_beql, op_bnel};
                words_.push_back(i_type(pick(opcodes), rs, source(), 2));
                break;
            }
            case 1: {
                const uint32_t opcodes[] = {op_blez, op_bgtz, op_blezl, op_bgtzl};
                words_.push_back(i_type(pick(opcodes), rs, 0, 2));
                break;
            }
            default: {
                const uint32_t codes[] = {ri_bltz, ri_bgez, ri_bltzl, ri_bgezl};
                words_.push_back(regimm(pick(codes), rs, 2));
                break;
            }
        }
        add_counter_updates();
    }

    void add_counter_updates() {
        const uint32_t counter = 1 + below(25);
        words_.push_back(i_type(op_addiu, counter, counter, 1));
        words_.push_back(i_type(op_addiu, counter, counter, 100));
    }

    std::mt19937 random_;
    std::vector<uint32_t> words_;
    FloatState floats_[32];
};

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
        const std::vector<uint32_t> words = SequenceWriter(seed).write(24);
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
