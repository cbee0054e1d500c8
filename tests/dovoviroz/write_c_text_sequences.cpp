// Writes the C text of the first random sequences that are compared with an outside MIPS core
// (support/mips_sequences.h), as a C file that the zentrock tests compile with c_text_kit.h:
// write_c_text_sequences <output file>. Run by the build. Sequence n is the function
// sequence_<n>, listed in c_text_sequences[n - 1].
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <fmt/format.h>
#include <fmt/ostream.h>

#include "support/mips_code_context.h"
#include "support/mips_sequences.h"
#include "zentrock/c_generator.h"
#include "zentrock/mips_decoder.h"

namespace {

using test_support::mips_sequences::outside_core_text_sequences;

constexpr uint32_t code_address = 0x80200000;  // where every sequence lies in its own context

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_c_text_sequences <output file>\n");
        return 2;
    }
    Zentrock::configure_instruction_decoder();
    std::ostringstream text;
    fmt::print(text, "// The C text of the random sequences, written by write_c_text_sequences.\n");
    fmt::print(text, "#include \"c_text_kit.h\"\n\n");
    for (uint32_t seed = 1; seed <= outside_core_text_sequences; ++seed) {
        Zentrock::Context context = test_support::mips_code_context(
            code_address, {{code_address, test_support::mips_sequences::outside_core_sequence(seed)}});
        context.functions[0].name = fmt::format("sequence_{}", seed);
        Zentrock::StaticFunctionLists static_functions(context.sections.size());
        if (!Zentrock::recompile_function_text(context, 0, text, static_functions, false)) {
            std::fprintf(stderr, "write_c_text_sequences: sequence %u could not be written\n", seed);
            return 1;
        }
        text << "\n";
    }
    fmt::print(text, "text_func_t* const c_text_sequences[] = {{\n");
    for (uint32_t seed = 1; seed <= outside_core_text_sequences; ++seed) {
        fmt::print(text, "    sequence_{},\n", seed);
    }
    fmt::print(text, "}};\n");
    std::ofstream out(argv[1], std::ios::binary);
    out << text.str();
    out.close();
    if (!out) {
        std::fprintf(stderr, "write_c_text_sequences: %s could not be written\n", argv[1]);
        return 1;
    }
    return 0;
}
