// Live recompilation of mod code: MIPS instructions per second that the live path decodes,
// analyses, translates and generates into executable code, over a seeded straight-line corpus
// of 32 functions of 256 words (integer and float arithmetic, loads and stores at every
// alignment, multiply and divide) and hand-written functions with a loop, a likely branch, calls
// and a jump table. Beside it, its floor: the project's decoder alone over the same words. And
// the translation into the live generator without generating the code, which shows what the
// code generation's final pass costs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <vector>

#include "support/mips_assembler.h"
#include "zentrock/context.h"
#include "zentrock/live_generator.h"
#include "zentrock/mips_decoder.h"

namespace korvel_bench {
namespace {

using namespace test_support::mips;

// Vram of the corpus's single section and of its first function. Image offsets are distances from
// this address, so the first function lies at offset 0.
constexpr uint32_t corpus_vram = 0x80200000;
constexpr std::size_t corpus_functions = 32;
constexpr std::size_t corpus_function_words = 256;

// Draws words from the generator until 254 are there, then closes the function with a return and
// its delay slot. The generator comes in by reference, so each call goes on in the same sequence
// and the 32 functions differ from one another.
std::vector<uint32_t> straight_line_function(std::mt19937& random) {
    auto reg = [&] {
        // Gives 1 to 25. Register 0 and 26 to 31 stay out, so no drawn instruction overwrites gp,
        // the base of the loads and stores, or ra, which the closing return needs.
        return 1 + static_cast<uint32_t>(random() % 25);
    };
    auto fpr = [&] {
        return static_cast<uint32_t>(random() % 32);
    };
    auto offset = [&](uint32_t alignment) {
        // Between 0 and 255 units of the alignment: offset(1) reaches any byte up to 255,
        // offset(4) multiples of 4 up to 1020. Neither sets bit 15, so the offset stays positive
        // as a signed immediate.
        return static_cast<uint16_t>((random() % 0x100) * alignment);
    };
    const uint32_t functs[] = {fn_addu, fn_subu, fn_and,   fn_or,   fn_xor, fn_nor,
                               fn_slt,  fn_sltu, fn_daddu, fn_sllv, fn_srav};
    const uint32_t shifts[] = {fn_sll, fn_srl, fn_sra, fn_dsll32, fn_dsra};
    const uint32_t immediates[] = {op_addiu, op_slti, op_sltiu, op_andi, op_ori, op_lui, op_daddiu};
    const uint32_t loads[] = {op_lb, op_lbu, op_lh, op_lw, op_ld, op_lwl, op_lwr, op_ldl};
    const uint32_t stores[] = {op_sb, op_sh, op_sw, op_sd, op_swl, op_swr, op_sdr};
    const uint32_t float_functs[] = {f_add, f_sub, f_mul, f_div, f_neg, f_mov};
    std::vector<uint32_t> words;
    // The last two places are left for the return. Since the multiply case adds two words at once,
    // the loop can end with 254 or 255.
    while (words.size() < corpus_function_words - 2) {
        switch (random() % 8) {
            case 0:
            case 1:
                words.push_back(r_type(functs[random() % 11], reg(), reg(), reg()));
                break;
            case 2:
                words.push_back(r_type(shifts[random() % 5], 0, reg(), reg(), random() % 32));
                break;
            case 3:
                words.push_back(i_type(immediates[random() % 7], reg(), reg(), static_cast<uint16_t>(random())));
                break;
            case 4:
                words.push_back(i_type(loads[random() % 8], gp, reg(), offset(1)));
                break;
            case 5:
                words.push_back(i_type(stores[random() % 7], gp, reg(), offset(1)));
                break;
            case 6:
                // The product or quotient is left in LO, so the mflo that follows reads it into a
                // general register.
                words.push_back(r_type(random() % 2 ? fn_mult : fn_div, reg(), reg(), 0));
                words.push_back(r_type(fn_mflo, 0, 0, reg()));
                break;
            default:
                words.push_back(random() % 3 == 0 ? i_type(op_lwc1, gp, fpr(), offset(4))
                                                  : cop1(random() % 2 ? fmt_s : fmt_d, float_functs[random() % 6],
                                                         fpr(), fpr(), fpr()));
                break;
        }
    }
    // Drops the extra word when a multiply or divide was drawn at size 253: the pair makes 255,
    // and its mflo is cut off again.
    words.resize(corpus_function_words - 2);
    // The jr and the nop in its delay slot make exactly 256 words, the step by which the corpus
    // moves the address from one function to the next.
    words.push_back(jr_ra);
    words.push_back(nop);
    return words;
}

// A loop summing 1..a0, a likely branch, a call of it and a switch through a 4-entry table.
std::vector<std::vector<uint32_t>> hand_written_functions(uint32_t sum, uint32_t dispatch, uint32_t table) {
    // The order is caller, sum, dispatch, and the corpus takes them by index. Branch offsets count
    // words from the delay slot: 0xFFFD (-3) in word 3 of the sum goes back to word 1, and the 2
    // of the likely branch in word 4 of the caller leads to word 7, the second call. The table
    // address is split for lui and lw, whose low half is sign-extended: 0x80208250 gives 0x8021
    // and 0x8250, and 0x80210000 - 0x7DB0 is the address again. Without the added 0x8000 it would
    // come out 0x10000 too low.
    return {
        {i_type(op_addiu, sp, sp, 0xFFE0), i_type(op_sw, sp, ra, 0x1C), jump(op_jal, sum), i_type(op_addiu, a0, a0, 1),
         i_type(op_beql, v0, zero, 2), i_type(op_addiu, s0, s0, 7), i_type(op_addiu, s1, s1, 3), jump(op_jal, dispatch),
         nop, i_type(op_lw, sp, ra, 0x1C), jr_ra, i_type(op_addiu, sp, sp, 0x20)},
        {r_type(fn_or, zero, zero, v0), r_type(fn_addu, v0, a0, v0), i_type(op_addiu, a0, a0, 0xFFFF),
         i_type(op_bgtz, a0, 0, 0xFFFD), nop, jr_ra, nop},
        {i_type(op_sltiu, a1, at, 4),
         i_type(op_beq, at, zero, 15),
         r_type(fn_sll, 0, a1, t0, 2),
         i_type(op_lui, 0, at, static_cast<uint16_t>((table + 0x8000) >> 16)),
         r_type(fn_addu, at, t0, at),
         i_type(op_lw, at, t0, static_cast<uint16_t>(table)),
         r_type(fn_jr, t0, 0, 0),
         nop,
         i_type(op_addiu, zero, v1, 10),
         jr_ra,
         nop,
         i_type(op_addiu, zero, v1, 11),
         jr_ra,
         nop,
         i_type(op_addiu, zero, v1, 12),
         jr_ra,
         i_type(op_addiu, v1, v1, 1),
         i_type(op_addiu, zero, v1, 0xFFFF),
         jr_ra,
         nop},
    };
}

// Holds the same code in three forms: host-order words for the decoder alone, byte-swapped words
// in each function, and big-endian bytes in the section's image. The flat list has 8192 + 12 + 7 +
// 20 = 8231 words, which the benchmarks count as items.
struct Corpus {
    Zentrock::Context context;
    std::vector<uint32_t> words;  // every instruction word, for the decoder's floor

    Corpus() {
        Zentrock::configure_instruction_decoder();
        // A constant seed gives a build the same corpus on every run, so that its figures can be
        // compared.
        std::mt19937 random(198);
        Zentrock::Section& section = context.sections.emplace_back();
        section.vram = corpus_vram;
        uint32_t vram = corpus_vram;
        for (std::size_t i = 0; i < corpus_functions; ++i) {
            add_function(vram, straight_line_function(random));
            vram += 4 * corpus_function_words;
        }
        // The 32 functions take 0x8000 bytes, so the caller starts at 0x80208000, the sum at
        // 0x80208100 and the dispatch at 0x80208200. The table follows the dispatch's 20 words, at
        // 0x80208250. A longer hand-written function has to fit its 0x100 bytes, and a longer
        // dispatch has to move the table.
        const uint32_t caller = vram, sum = vram + 0x100, dispatch = vram + 0x200, table = dispatch + 4 * 20;
        const auto hand_written = hand_written_functions(sum, dispatch, table);
        add_function(caller, hand_written[0]);
        add_function(sum, hand_written[1]);
        add_function(dispatch, hand_written[2]);
        for (uint32_t target : {dispatch + 0x20, dispatch + 0x2C, dispatch + 0x38, dispatch + 0x20}) {
            put_word(table - corpus_vram, target);
        }
        // Set last, because the image grows with the words put into it.
        section.size = static_cast<uint32_t>(context.rom_bytes.size());
    }

    // Writes one word into the image, highest byte first: 0x03E00008 becomes 03 E0 00 08. The
    // image grows only when the word lies past its end, and the bytes skipped between functions
    // are zero.
    void put_word(std::size_t offset, uint32_t word) {
        if (context.rom_bytes.size() < offset + 4) {
            context.rom_bytes.resize(offset + 4);
        }
        for (int byte = 0; byte < 4; ++byte) {
            context.rom_bytes[offset + byte] = static_cast<uint8_t>(word >> (24 - 8 * byte));
        }
    }

    void add_function(uint32_t vram, const std::vector<uint32_t>& code) {
        Zentrock::Function& function = context.functions.emplace_back();
        function.name = "func_" + std::to_string(vram);
        function.vram = vram;
        function.rom_offset = vram - corpus_vram;
        for (std::size_t i = 0; i < code.size(); ++i) {
            // Swapped so that on a little-endian host the word lies in memory with the same byte
            // order as in the image.
            function.words.push_back(__builtin_bswap32(code[i]));
            put_word(function.rom_offset + 4 * i, code[i]);
            words.push_back(code[i]);
        }
        // Taken after the append, so the last index is the new function's.
        context.function_indices_by_vram[vram].push_back(context.functions.size() - 1);
    }
};

// Built on the first call, which each benchmark makes before its timed loop, and then shared by
// all three.
const Corpus& corpus() {
    static const Corpus instance;
    return instance;
}

// The runtime routines generated code would call; nothing here runs the code.
Zentrock::LiveGeneratorInputs benchmark_inputs() {
    // Static, so that the array outlives this call and the inputs may go on referring to it. One
    // entry is enough, as the corpus has a single section.
    static const int32_t section_addresses[1] = {static_cast<int32_t>(corpus_vram)};
    Zentrock::LiveGeneratorInputs inputs;
    inputs.local_section_addresses = section_addresses;
    inputs.reference_section_addresses = section_addresses;
    return inputs;
}

// Translates every function of the corpus into one generator; false when one fails.
bool translate_corpus(Zentrock::LiveGenerator& generator, const Corpus& c) {
    // The stream and the lists are needed by the call alone and are dropped at the end. The lists
    // are sized by the number of sections.
    std::ostringstream text;
    Zentrock::StaticFunctionLists static_functions(c.context.sections.size());
    bool translated = true;
    for (std::size_t i = 0; i < c.context.functions.size(); ++i) {
        // The call stands left of the &&, so the functions after a failed one are still translated
        // and the work per iteration stays the same.
        translated =
            Zentrock::recompile_function_live(generator, c.context, i, text, static_functions, false) && translated;
    }
    return translated;
}

// Times the whole path: a new generator for each iteration, the translation of the corpus, and
// finish(), which turns it into code. Destroying the output and the generator falls inside the
// timed loop too.
void BM_LiveRecompileToExecutableCode(benchmark::State& state) {
    const Corpus& c = corpus();
    const Zentrock::LiveGeneratorInputs inputs = benchmark_inputs();
    bool good = true;
    for (auto _ : state) {
        Zentrock::LiveGenerator generator(c.context.functions.size(), inputs);
        good = translate_corpus(generator, c) && good;
        Zentrock::LiveGeneratorOutput output = generator.finish();
        good = output.good && good;
        benchmark::DoNotOptimize(output.functions.data());
    }
    // A failure in any iteration marks the run as an error, so that the time of an incomplete
    // translation doesn't pass for a result.
    if (!good) {
        state.SkipWithError("the corpus did not generate");
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(c.words.size()));
}

// The same loop without finish(), so the difference from the full benchmark is what generating the
// code costs. With no output to ask, errors are read from the generator itself.
void BM_LiveTranslateWithoutGenerating(benchmark::State& state) {
    const Corpus& c = corpus();
    const Zentrock::LiveGeneratorInputs inputs = benchmark_inputs();
    bool good = true;
    for (auto _ : state) {
        Zentrock::LiveGenerator generator(c.context.functions.size(), inputs);
        good = translate_corpus(generator, c) && !generator.is_errored() && good;
    }
    if (!good) {
        state.SkipWithError("the corpus did not translate");
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(c.words.size()));
}

void BM_LiveCorpusDecodeOnly(benchmark::State& state) {
    const Corpus& c = corpus();
    for (auto _ : state) {
        uint32_t vram = corpus_vram;
        for (uint32_t word : c.words) {
            Zentrock::Instruction instruction(word, vram);
            // Using the id keeps the compiler from removing the decoding, whose result nothing
            // else reads.
            benchmark::DoNotOptimize(instruction.id());
            vram += 4;
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(c.words.size()));
}

}  // namespace

// The comparisons in main.cpp find these benchmarks by name as strings, so a renamed one has to be
// changed there as well.
BENCHMARK(BM_LiveRecompileToExecutableCode);
BENCHMARK(BM_LiveTranslateWithoutGenerating);
BENCHMARK(BM_LiveCorpusDecodeOnly);

}  // namespace korvel_bench
