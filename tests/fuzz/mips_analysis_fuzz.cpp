// Fuzz target for the MIPS decoder, the jump-table analysis and function translation: mod code
// is outside data. The input is a function's code, big-endian words at 0x80000000, and also the
// whole of the context's rom bytes, so tables and global offset table words land anywhere in it
// or outside. The first byte's low bit gives the section a global pointer (0x80000000 plus the
// low half of the first word), which the tables reached through the global offset table need.
// Any input must decode, analyse and translate to true or false without crashing or reading
// outside the input; a translation that succeeds opens and closes its function.
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <vector>

#include "fuzz_entry.h"
#include "support/recording_generator.h"
#include "zentrock/context.h"
#include "zentrock/function_analysis.h"
#include "zentrock/function_translation.h"
#include "zentrock/mips_decoder.h"

namespace {

constexpr uint32_t function_vram = 0x80000000;

uint32_t big_endian_word(const uint8_t* bytes) {
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | uint32_t{bytes[3]};
}

}  // namespace

KORVEL_FUZZ_TARGET(fuzz_mips_analysis) {
    Zentrock::configure_instruction_decoder();
    Zentrock::Context context;
    context.rom_bytes.assign(data, data + size);
    Zentrock::Section section;
    section.vram = function_vram;
    section.size = static_cast<uint32_t>(size);
    if (size >= 4) {
        section.has_gp_value = (data[0] & 1) != 0;
        section.gp_value = function_vram + (big_endian_word(data) & 0xFFFF);
    }
    context.sections.push_back(section);

    Zentrock::Function function;
    function.vram = function_vram;
    std::vector<Zentrock::Instruction> instructions;
    for (std::size_t offset = 0; offset + 4 <= size; offset += 4) {
        uint32_t word = big_endian_word(data + offset);
        function.words.push_back(__builtin_bswap32(word));
        instructions.emplace_back(word, function_vram + static_cast<uint32_t>(offset));
        (void)instructions.back().disassemble();
    }
    std::vector<Zentrock::JumpTable> tables;
    if (context.analyze_function(function, instructions, tables)) {
        for (const Zentrock::JumpTable& table : tables) {
            if (table.targets.empty()) {
                __builtin_trap();  // a successful analysis gives every table a target
            }
        }
    }

    context.functions.push_back(function);
    context.function_indices_by_vram[function_vram].push_back(0);
    test_support::RecordingGenerator generator;
    Zentrock::StaticFunctionLists static_functions(1);
    std::ostringstream text;
    if (Zentrock::translate_function(generator, context, 0, text, static_functions, true)) {
        const std::vector<std::string>& lines = generator.lines();
        if (lines.empty() || !lines.front().starts_with("start ") || lines.back() != "end") {
            __builtin_trap();
        }
    }
    return 0;
}
