#pragma once
// Runs MIPS functions through the live recompiler into native code and, on the same starting
// registers and console memory, through the reference interpreter, so tests can compare the two
// or check one against known values.
#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "support/console_fixture.h"
#include "support/mips_interpreter.h"
#include "zentrock/live_generator.h"

namespace live_code {

// Console memory the tests read and write: a data area and, right after it, the code.
constexpr uint32_t data_address = 0x80100000;
constexpr uint32_t data_size = 0x1000;
constexpr uint32_t code_address = 0x80200000;

inline uint64_t sign_extend(uint32_t value) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value))); }

// A MIPS function: its address and instruction words.
struct Function {
    uint32_t vram;
    std::vector<uint32_t> words;
};

// Puts the rounding mode back to nearest when a test leaves, as every test starts with it.
struct RoundingModeGuard {
    RoundingModeGuard() { std::fesetround(FE_TONEAREST); }
    ~RoundingModeGuard() { std::fesetround(FE_TONEAREST); }
};

// A context of one section at code_address holding the functions; extra_rom words follow the
// last function (jump tables).
inline Zentrock::Context context_of(const std::vector<Function>& functions, const std::vector<uint32_t>& extra_rom = {}) {
    Zentrock::Context context;
    Zentrock::Section& section = context.sections.emplace_back();
    section.vram = code_address;
    auto put_word = [&context](std::size_t offset, uint32_t word) {
        context.rom_bytes.resize(std::max<std::size_t>(context.rom_bytes.size(), offset + 4));
        for (int byte = 0; byte < 4; ++byte) context.rom_bytes[offset + byte] = static_cast<uint8_t>(word >> (24 - 8 * byte));
    };
    for (const Function& source : functions) {
        Zentrock::Function& function = context.functions.emplace_back();
        function.name = fmt::format("func_{:08X}", source.vram);
        function.vram = source.vram;
        function.rom_offset = source.vram - section.vram;
        for (std::size_t i = 0; i < source.words.size(); ++i) {
            function.words.push_back(__builtin_bswap32(source.words[i]));
            put_word(function.rom_offset + 4 * i, source.words[i]);
        }
        context.function_indices_by_vram[source.vram].push_back(context.functions.size() - 1);
    }
    const std::size_t extra_start = context.rom_bytes.size();
    for (std::size_t i = 0; i < extra_rom.size(); ++i) put_word(extra_start + 4 * i, extra_rom[i]);
    section.size = static_cast<uint32_t>(context.rom_bytes.size());
    return context;
}

class LiveCodeTest : public test_support::ConsoleTest {
protected:
    // Translates every function of the context into one generator.
    Zentrock::LiveGeneratorOutput translate(const Zentrock::Context& context, bool& translated) {
        Zentrock::configure_instruction_decoder();
        Zentrock::LiveGenerator generator(context.functions.size(), inputs);
        std::ostringstream text;
        Zentrock::StaticFunctionLists static_functions(context.sections.size());
        translated = true;
        for (std::size_t i = 0; i < context.functions.size(); ++i) {
            translated = translated && Zentrock::recompile_function_live(generator, context, i, text, static_functions, false);
        }
        return generator.finish();
    }

    // The words of the context's section, where the interpreter reads them.
    void place_code(const Zentrock::Context& context) {
        for (std::size_t offset = 0; offset + 4 <= context.rom_bytes.size(); offset += 4) {
            uint32_t word = 0;
            for (int byte = 0; byte < 4; ++byte) word = (word << 8) | context.rom_bytes[offset + byte];
            std::memcpy(rdram + (code_address - 0x80000000u) + offset, &word, 4);
        }
    }

    uint8_t& console_byte(uint32_t address) { return rdram[(address ^ 3) - 0x80000000u]; }

    // The data area, byte by byte in console order.
    std::vector<uint8_t> data_bytes() {
        std::vector<uint8_t> bytes(data_size);
        for (uint32_t i = 0; i < data_size; ++i) bytes[i] = console_byte(data_address + i);
        return bytes;
    }
    void set_data_bytes(const std::vector<uint8_t>& bytes) {
        for (uint32_t i = 0; i < data_size; ++i) console_byte(data_address + i) = bytes[i];
    }

    // A copy of a context whose odd-float pointer points into the copy, in the same FR mode.
    static void copy_context(recomp_context& destination, const recomp_context& source) {
        const std::ptrdiff_t odd_offset = source.f_odd - reinterpret_cast<const uint8_t*>(&source);
        std::memcpy(static_cast<void*>(&destination), &source, sizeof(recomp_context));
        destination.f_odd = reinterpret_cast<uint8_t*>(&destination) + odd_offset;
    }

    static void set_fr_mode(recomp_context& context, bool fr) {
        context.f_odd = reinterpret_cast<uint8_t*>(&context) + (fr ? recomp::f_odd_set_offset : recomp::f_odd_clear_offset);
        context.fr_mode = fr ? 1 : 0;
    }

    // Runs the function at code_address in the interpreter from the current context and memory.
    test_support::MipsInterpreter::Stop interpret(uint32_t entry = code_address) {
        test_support::MipsInterpreter interpreter(rdram, ctx);
        const test_support::MipsInterpreter::Stop stop = interpreter.call(entry);
        interpreter_error = interpreter.error;
        return stop;
    }

    Zentrock::LiveGeneratorInputs inputs;
    std::string interpreter_error;
};

}  // namespace live_code
