#pragma once
// Runs MIPS functions through the live recompiler into native code (or through other host code
// made from them) and, on the same starting registers and console memory, through the reference
// interpreter, so tests can compare the two or check one against known values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "support/console_fixture.h"
#include "support/mips_code_context.h"
#include "support/mips_corpus.h"
#include "support/mips_interpreter.h"
#include "support/mips_sequences.h"
#include "zentrock/live_generator.h"

namespace live_code {

// Console memory the tests read and write: a data area and, right after it, the code.
constexpr uint32_t data_address = 0x80100000;
constexpr uint32_t code_address = 0x80200000;

// The data area of random starting states, laid out as the random sequences address it.
using test_support::mips_sequences::base_register;
using test_support::mips_sequences::data_size;
using test_support::mips_sequences::doubles_offset;
using test_support::mips_sequences::float_values;
using test_support::mips_sequences::integer_bytes;
using test_support::mips_sequences::singles_offset;

inline uint64_t sign_extend(uint32_t value) {
    return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value)));
}

// A MIPS function: its address and instruction words.
using Function = test_support::MipsWords;

// Puts the rounding mode back to nearest when a test leaves, as every test starts with it.
struct RoundingModeGuard {
    RoundingModeGuard() {
        std::fesetround(FE_TONEAREST);
    }
    ~RoundingModeGuard() {
        std::fesetround(FE_TONEAREST);
    }
};

// A context of one section at code_address holding the functions; extra_rom words follow the
// last function (jump tables).
inline Zentrock::Context context_of(const std::vector<Function>& functions,
                                    const std::vector<uint32_t>& extra_rom = {}) {
    uint32_t end = code_address;
    for (const Function& function : functions) {
        end = std::max(end, function.vram + static_cast<uint32_t>(4 * function.words.size()));
    }
    return test_support::mips_code_context(code_address, functions, {{end, extra_rom}});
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
            translated =
                translated && Zentrock::recompile_function_live(generator, context, i, text, static_functions, false);
        }
        return generator.finish();
    }

    // The words of the context's first section, where the interpreter reads them.
    void place_code(const Zentrock::Context& context) {
        const uint32_t section_vram = context.sections.at(0).vram;
        for (std::size_t offset = 0; offset + 4 <= context.rom_bytes.size(); offset += 4) {
            uint32_t word = 0;
            for (int byte = 0; byte < 4; ++byte) {
                word = (word << 8) | context.rom_bytes[offset + byte];
            }
            std::memcpy(rdram + (section_vram - 0x80000000u) + offset, &word, 4);
        }
    }

    // Random registers (FR set) and integer bytes, finite floats where float loads read.
    void randomize_state(uint32_t seed) {
        std::mt19937_64 random(seed);
        recomp::reset_context(&ctx);
        set_fr_mode(ctx, true);
        const uint64_t specials[] = {0, 1, ~uint64_t{0}, 0x8000000000000000, 0xFFFFFFFF80000000, 0x7FFFFFFF, 5};
        for (uint32_t n = 1; n < 32; ++n) {
            const uint64_t value = random();
            recomp::gpr_at(&ctx, n) = random() % 4 == 0 ? specials[value % 7]
                                      : random() % 2    ? sign_extend(static_cast<uint32_t>(value))
                                                        : value;
        }
        ctx.r28 = sign_extend(data_address);
        ctx.r29 = sign_extend(stack_top);
        std::uniform_real_distribution<double> magnitude(1, 100);
        auto finite = [&] {
            return (random() % 2 ? -1 : 1) * magnitude(random);
        };
        for (uint32_t n = 0; n < 32; ++n) {
            if (n < 16) {
                const float value = static_cast<float>(finite());
                uint32_t bits;
                std::memcpy(&bits, &value, 4);
                (&ctx.f0)[n].u64 = (random() & 0xFFFFFFFF00000000) | bits;
            } else {
                (&ctx.f0)[n].d = finite();
            }
        }
        std::vector<uint8_t> data(data_size);
        for (uint32_t i = 0; i < integer_bytes; ++i) {
            data[i] = static_cast<uint8_t>(random());
        }
        for (uint32_t i = 0; i < float_values; ++i) {
            const float single = static_cast<float>(finite());
            uint32_t single_bits;
            std::memcpy(&single_bits, &single, 4);
            const double value = finite();
            uint64_t double_bits;
            std::memcpy(&double_bits, &value, 8);
            for (int b = 0; b < 4; ++b) {
                data[singles_offset + 4 * i + b] = static_cast<uint8_t>(single_bits >> (24 - 8 * b));
            }
            for (int b = 0; b < 8; ++b) {
                data[doubles_offset + 8 * i + b] = static_cast<uint8_t>(double_bits >> (56 - 8 * b));
            }
        }
        set_data_bytes(data);
    }

    // A random starting state of the seed for a function of the MIPS corpus, in the FR mode
    // given: counts and cases kept small where the function needs it, and a random word where
    // the relocated function reads.
    void prepare_corpus_state(uint32_t seed, bool fr, const test_support::mips_corpus::Entry& entry) {
        randomize_state(seed);
        set_fr_mode(ctx, fr);
        std::mt19937 random(seed);
        if (entry.needs_small_a0_a1) {
            ctx.r4 = random() % 8;
            ctx.r5 = random() % 6;  // cases 0..3 and the default
        }
        recomp::store_u32(rdram, test_support::mips_corpus::far_data_address, static_cast<uint32_t>(random()));
    }

    // Runs `native` (host code made from the function at `entry` of the context) and then the
    // interpreter from the current registers and data, each at the nearest rounding mode; an
    // empty text when they end with the same registers and data bytes, else what differs, the
    // native side named `native_name`. The registers are left as the interpreter left them.
    std::string compare_runs(recomp_func_t* native, const Zentrock::Context& context, uint32_t entry,
                             std::string_view native_name) {
        recomp_context start{};
        ctx.r31 = sign_extend(test_support::MipsInterpreter::return_address);
        copy_context(start, ctx);
        const std::vector<uint8_t> data = data_bytes();
        recomp_context native_end{};
        std::vector<uint8_t> native_data;
        {
            RoundingModeGuard nearest;
            native(rdram, &ctx);
            copy_context(native_end, ctx);
            native_data = data_bytes();
        }
        set_data_bytes(data);
        place_code(context);
        copy_context(ctx, start);
        {
            RoundingModeGuard nearest;
            if (interpret(entry) != test_support::MipsInterpreter::Stop::Returned) {
                return "interpreter: " + interpreter_error;
            }
        }
        std::string differences;
        for (uint32_t n = 0; n < 32; ++n) {
            const uint64_t expected = recomp::gpr_at(&ctx, n), got = recomp::gpr_at(&native_end, n);
            if (expected != got)
                differences += fmt::format(" r{} {} {:016X} interpreter {:016X};", n, native_name, got, expected);
            const uint64_t expected_f = (&ctx.f0)[n].u64, got_f = (&native_end.f0)[n].u64;
            if (expected_f != got_f)
                differences += fmt::format(" f{} {} {:016X} interpreter {:016X};", n, native_name, got_f, expected_f);
        }
        const std::vector<uint8_t> interpreted_data = data_bytes();
        for (uint32_t i = 0; i < data_size; ++i) {
            if (native_data[i] != interpreted_data[i]) {
                differences += fmt::format(" byte 0x{:08X} {} {:02X} interpreter {:02X};", data_address + i,
                                           native_name, native_data[i], interpreted_data[i]);
                break;
            }
        }
        return differences;
    }

    uint8_t& console_byte(uint32_t address) {
        return rdram[(address ^ 3) - 0x80000000u];
    }

    // The data area, byte by byte in console order.
    std::vector<uint8_t> data_bytes() {
        std::vector<uint8_t> bytes(data_size);
        for (uint32_t i = 0; i < data_size; ++i) {
            bytes[i] = console_byte(data_address + i);
        }
        return bytes;
    }
    void set_data_bytes(const std::vector<uint8_t>& bytes) {
        for (uint32_t i = 0; i < data_size; ++i) {
            console_byte(data_address + i) = bytes[i];
        }
    }

    // A copy of a context whose odd-float pointer points into the copy, in the same FR mode.
    static void copy_context(recomp_context& destination, const recomp_context& source) {
        const std::ptrdiff_t odd_offset = source.f_odd - reinterpret_cast<const uint8_t*>(&source);
        std::memcpy(static_cast<void*>(&destination), &source, sizeof(recomp_context));
        destination.f_odd = reinterpret_cast<uint8_t*>(&destination) + odd_offset;
    }

    static void set_fr_mode(recomp_context& context, bool fr) {
        context.f_odd =
            reinterpret_cast<uint8_t*>(&context) + (fr ? recomp::f_odd_set_offset : recomp::f_odd_clear_offset);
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
