// Decoding and analysing a function, which function translation runs for every function of a
// mod before translating it: 1024 words of random arithmetic, loads and stores around a switch
// through a 16-entry jump table, decoded word by word and analysed in one pass. Beside it, a
// byte swap and sum of the same words: the least any pass over them can cost. And the whole
// translation of that function into operations of a generator that only counts them, beside
// its decoding and analysis alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "zentrock/context.h"
#include "zentrock/function_analysis.h"
#include "zentrock/function_translation.h"
#include "zentrock/generator.h"
#include "zentrock/mips_decoder.h"

namespace korvel_bench {
namespace {

constexpr uint32_t function_vram = 0x80000000;
constexpr std::size_t function_words = 1024;
// 1024 words take 0x1000 bytes, so the table starts at 0x80001000, right after the code. Its low
// half is below 0x8000, so the lw offset is not sign-extended to a negative value and the lui half
// needs no carry.
constexpr uint32_t table_vram = function_vram + 4 * function_words;

// Builds one synthetic function in the two forms the benchmarks need: a context with ROM bytes,
// section and function index, and a separate Function whose words are decoded directly.
struct AnalysisSetup {
    Zentrock::Context context;
    Zentrock::Function function;

    AnalysisSetup() {
        // Set up before any Instruction is constructed; the benchmarks decode only after calling
        // setup().
        Zentrock::configure_instruction_decoder();
        // The fixed seed and mt19937's defined sequence give the same code on every run, so times
        // can be compared.
        std::mt19937 random(195);
        // The loop stops at 1018 words, leaving six for the switch sequence, which brings the
        // function to exactly 1024.
        std::vector<uint32_t> code;
        // Random addu, addiu, lw and sw of the temporaries, the stack frame kept aligned.
        while (code.size() < function_words - 6) {
            // Picks registers 8 to 15. The declarators are evaluated left to right, so the order
            // of the draws is fixed. All three are drawn even when the chosen instruction uses
            // fewer.
            uint32_t rs = 8 + random() % 8, rt = 8 + random() % 8, rd = 8 + random() % 8;
            switch (random() % 4) {
                case 0:
                    code.push_back((rs << 21) | (rt << 16) | (rd << 11) | 33);
                    break;
                case 1:
                    code.push_back((9u << 26) | (rs << 21) | (rt << 16) | (random() & 0xFFFF));
                    break;
                case 2:
                    // The base is register 29, the stack pointer, which no generated instruction
                    // writes. Offsets are multiples of 4 from 0 to 252, so word accesses stay
                    // aligned.
                    code.push_back((35u << 26) | (29u << 21) | (rt << 16) | (4 * (random() % 64)));
                    break;
                default:
                    code.push_back((43u << 26) | (29u << 21) | (rt << 16) | (4 * (random() % 64)));
                    break;
            }
        }
        // lui t0, table; sll t1, a0, 2; addu t1, t1, t0; lw t2, lo(table)(t1); jr t2; nop
        code.insert(code.end(), {(15u << 26) | (8u << 16) | (table_vram >> 16), (4u << 16) | (9u << 11) | (2u << 6),
                                 (9u << 21) | (8u << 16) | (9u << 11) | 33,
                                 (35u << 26) | (9u << 21) | (10u << 16) | (table_vram & 0xFFFF), (10u << 21) | 8, 0});
        // The table goes only into this copy; code stays at 1024 words and later becomes the
        // function's own words.
        std::vector<uint32_t> words = code;
        for (uint32_t entry = 0; entry < 16; entry++) {
            // The sixteen targets are the function's first sixteen instructions, 0x80000000 to
            // 0x8000003C, all inside the function.
            words.push_back(function_vram + 4 * entry);
        }
        // A zero follows the table, a value that is no address in the function.
        words.push_back(0);
        for (uint32_t word : words) {
            // Writes the most significant byte first, the console's order: 0x12345678 becomes 12
            // 34 56 78 on any host.
            for (int shift = 24; shift >= 0; shift -= 8) {
                context.rom_bytes.push_back(static_cast<uint8_t>(word >> shift));
            }
        }
        Zentrock::Section& section = context.sections.emplace_back();
        section.vram = function_vram;
        // Covers code, table and closing zero: 1041 words, 4164 bytes. The table must lie inside
        // the section along with the code that reads it.
        section.size = static_cast<uint32_t>(context.rom_bytes.size());
        function.vram = function_vram;
        function.name = "benchmarked";
        for (uint32_t word : code) {
            // Words are kept byte-swapped, as big-endian ROM words look when loaded on a
            // little-endian host; whoever decodes them swaps them back.
            function.words.push_back(__builtin_bswap32(word));
        }
        // The context takes a copy, so this must follow the filling of words. Translation uses the
        // copy through index 0, while the analysis benchmark passes the member.
        context.functions.push_back(function);
        context.function_indices_by_vram[function_vram].push_back(0);
    }
};

const AnalysisSetup& setup() {
    // Built on the first call and then shared by the benchmarks, which see it as const, so
    // generating the code is done once and outside their timed loops.
    static const AnalysisSetup instance;
    return instance;
}

void BM_FunctionDecodeAndAnalysis(benchmark::State& state) {
    const AnalysisSetup& s = setup();
    std::vector<Zentrock::Instruction> instructions;
    std::vector<Zentrock::JumpTable> tables;
    for (auto _ : state) {
        // Clearing keeps the vector's capacity, so later iterations need not grow it again.
        instructions.clear();
        tables.clear();
        for (std::size_t i = 0; i < s.function.words.size(); i++) {
            // Swaps the word back to its instruction value and gives it its address, four bytes
            // per word: word 3 is at 0x8000000C.
            instructions.emplace_back(__builtin_bswap32(s.function.words[i]),
                                      function_vram + static_cast<uint32_t>(4 * i));
        }
        benchmark::DoNotOptimize(s.context.analyze_function(s.function, instructions, tables));
    }
    // Checks the results left by the last iteration. Without the one table of 16 targets, the time
    // would be for less work than the benchmark claims.
    if (tables.size() != 1 || tables[0].targets.size() != 16) {
        state.SkipWithError("the switch's table was not found");
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(function_words));
}

// Does the same byte swap per word as decoding, but only adds up the results.
void BM_FunctionWordsSwapAndSum(benchmark::State& state) {
    const AnalysisSetup& s = setup();
    for (auto _ : state) {
        uint32_t sum = 0;
        for (uint32_t word : s.function.words) {
            sum += __builtin_bswap32(word);
        }
        // Without a use of the sum, the compiler could drop the loop.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(function_words));
}

// Counts the operations it receives; the least work a generator can do.
class CountingGenerator final : public Zentrock::Generator {
public:
    // Each override ignores its arguments and adds one here, so the generator adds little to the
    // translator's time. Building the strings and operation objects passed in still counts.
    std::size_t operations = 0;

    void emit_binary_op(const Zentrock::BinaryOp&, const Zentrock::InstructionContext&) override {
        ++operations;
    }
    void emit_unary_op(const Zentrock::UnaryOp&, const Zentrock::InstructionContext&) override {
        ++operations;
    }
    void emit_store_op(const Zentrock::StoreOp&, const Zentrock::InstructionContext&) override {
        ++operations;
    }
    void emit_function_start(const std::string&, std::size_t) override {
        ++operations;
    }
    void emit_function_end() override {
        ++operations;
    }
    void emit_call_by_address(uint32_t) override {
        ++operations;
    }
    void emit_call_by_register(int) override {
        ++operations;
    }
    void emit_call_reference_symbol(const Zentrock::Context&, uint16_t, std::size_t, uint32_t) override {
        ++operations;
    }
    void emit_call_function(const Zentrock::Context&, std::size_t) override {
        ++operations;
    }
    void emit_call_named(const std::string&) override {
        ++operations;
    }
    void emit_goto(const std::string&) override {
        ++operations;
    }
    void emit_label(const std::string&) override {
        ++operations;
    }
    void emit_jump_table_addend(const Zentrock::JumpTable&, int) override {
        ++operations;
    }
    void emit_branch_open(const Zentrock::ConditionalBranchOp&, const Zentrock::InstructionContext&) override {
        ++operations;
    }
    void emit_branch_close() override {
        ++operations;
    }
    void emit_switch_open(const Zentrock::Context&, const Zentrock::JumpTable&, int) override {
        ++operations;
    }
    void emit_switch_case(int, const std::string&) override {
        ++operations;
    }
    void emit_switch_error(uint32_t, uint32_t) override {
        ++operations;
    }
    void emit_switch_close() override {
        ++operations;
    }
    void emit_return(const Zentrock::Context&, std::size_t) override {
        ++operations;
    }
    void emit_check_fr(int) override {
        ++operations;
    }
    void emit_check_nan(int, bool) override {
        ++operations;
    }
    void emit_cop0_status_read(int) override {
        ++operations;
    }
    void emit_cop0_status_write(int) override {
        ++operations;
    }
    void emit_cop1_cs_read(int) override {
        ++operations;
    }
    void emit_cop1_cs_write(int) override {
        ++operations;
    }
    void emit_muldiv(Zentrock::InstrId, int, int) override {
        ++operations;
    }
    void emit_syscall(uint32_t) override {
        ++operations;
    }
    void emit_break(uint32_t) override {
        ++operations;
    }
    void emit_pause_self() override {
        ++operations;
    }
    void emit_trigger_event(uint32_t) override {
        ++operations;
    }
    void emit_comment(const std::string&) override {
        ++operations;
    }
};

void BM_FunctionTranslation(benchmark::State& state) {
    const AnalysisSetup& s = setup();
    // One list per section of the context, here a single one; it is made once and passed to every
    // iteration.
    Zentrock::StaticFunctionLists static_functions(s.context.sections.size());
    std::ostringstream text;
    bool translated = true;
    for (auto _ : state) {
        // A new generator each time, so the count covers one translation.
        CountingGenerator generator;
        // Empties the stream so that text from earlier iterations does not build up.
        text.str({});
        // The call stands left of &&, so translation still runs after a failure; the other way
        // round, later iterations would skip the work. One failure keeps the flag false to the
        // end.
        translated = Zentrock::translate_function(generator, s.context, 0, text, static_functions, true) && translated;
        benchmark::DoNotOptimize(generator.operations);
    }
    if (!translated) {
        state.SkipWithError("the function did not translate");
    }
    // Counts words as the other two benchmarks do, so all three rates are in the same unit.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(function_words));
}

}  // namespace

BENCHMARK(BM_FunctionDecodeAndAnalysis);
BENCHMARK(BM_FunctionWordsSwapAndSum);
BENCHMARK(BM_FunctionTranslation);

}  // namespace korvel_bench
