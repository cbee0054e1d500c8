// Writes the C text of the MIPS corpus (support/mips_corpus.h) with the C text generator, as a
// C file that the zentrock tests compile with c_text_kit.h and run against the reference
// interpreter: write_c_text_corpus <output file>. Run by the build.
#include <cstdio>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <fmt/ostream.h>

#include "support/mips_corpus.h"
#include "zentrock/c_generator.h"
#include "zentrock/mips_decoder.h"

namespace {

// Generation and output are two separate stages. main first collects the C text of every corpus
// function in memory, and stops at the first one that fails, before the output file is opened, so
// an earlier output stays as it was. write_text then wraps that text with what its users need:
// section addresses and prototypes ahead of the bodies, and the function table and its count after
// them.
void write_text(std::ostream& out, const Zentrock::Context& context, const std::string& functions_text) {
    fmt::print(out, "// The C text of the live recompiler tests' MIPS corpus, written by write_c_text_corpus.\n");
    fmt::print(out, "#include \"c_text_kit.h\"\n\n");
    fmt::print(out, "const uint32_t c_text_section_addresses[] = {{");
    for (const Zentrock::Section& section : context.sections) {
        fmt::print(out, "0x{:08X}u, ", section.vram);
    }
    fmt::print(out, "}};\n\n");
    // Declaring every function before the bodies lets one body name another that is defined later
    // in the text.
    for (const Zentrock::Function& function : context.functions) {
        fmt::print(out, "RECOMP_FUNC void {}(uint8_t* rdram, recomp_context* ctx);\n", function.name);
    }
    fmt::print(out, "\n{}\n", functions_text);
    fmt::print(out, "const CTextFunction c_text_functions[] = {{\n");
    for (const Zentrock::Function& function : context.functions) {
        // Doubled braces print as one, so vram 0x80200000 and name f give "{0x80200000u, f}," in
        // the table.
        fmt::print(out, "    {{0x{:08X}u, {}}},\n", function.vram, function.name);
    }
    fmt::print(out, "}};\nconst unsigned c_text_function_count = {};\n", context.functions.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_c_text_corpus <output file>\n");
        return 2;
    }
    Zentrock::configure_instruction_decoder();
    const Zentrock::Context context = test_support::mips_corpus::corpus_context();
    // Sized by section count and passed to every call below, so all functions share it.
    Zentrock::StaticFunctionLists static_functions(context.sections.size());
    std::ostringstream functions_text;
    for (std::size_t i = 0; i < context.functions.size(); ++i) {
        if (!Zentrock::recompile_function_text(context, i, functions_text, static_functions, false)) {
            std::fprintf(stderr, "write_c_text_corpus: %s could not be written\n", context.functions[i].name.c_str());
            return 1;
        }
        functions_text << "\n";
    }
    std::ofstream out(argv[1], std::ios::binary);
    write_text(out, context, functions_text.str());
    // Closing flushes buffered text, so the check below catches late write errors as well as a
    // failed open.
    out.close();
    if (!out) {
        std::fprintf(stderr, "write_c_text_corpus: %s could not be written\n", argv[1]);
        return 1;
    }
    return 0;
}
