// Build-time generator of the SPIR-V specializer's opcode name table.
//
//   spirv_shader_opcode_names <spirv.core.grammar.json> <output .cpp>
//
// Reads the instructions of the SPIR-V grammar shipped with the SPIR-V headers and writes a C++
// table of (opcode, name), sorted by opcode; where aliases share an opcode, the grammar's first
// name is kept.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct NamedOpcode {
    uint32_t opcode;
    std::string name;
};

std::vector<NamedOpcode> readOpcodes(const char* grammarPath) {
    std::ifstream grammarFile(grammarPath);
    if (!grammarFile) {
        throw std::runtime_error(std::string("cannot open ") + grammarPath);
    }
    const nlohmann::json grammar = nlohmann::json::parse(grammarFile);
    std::vector<NamedOpcode> opcodes;
    for (const nlohmann::json& instruction : grammar.at("instructions")) {
        opcodes.push_back({instruction.at("opcode").get<uint32_t>(), instruction.at("opname").get<std::string>()});
    }
    std::stable_sort(opcodes.begin(), opcodes.end(), [](const NamedOpcode& a, const NamedOpcode& b) {
        return a.opcode < b.opcode;
    });
    auto sameOpcode = [](const NamedOpcode& a, const NamedOpcode& b) {
        return a.opcode == b.opcode;
    };
    opcodes.erase(std::unique(opcodes.begin(), opcodes.end(), sameOpcode), opcodes.end());
    return opcodes;
}

void writeTable(const std::vector<NamedOpcode>& opcodes, const char* grammarPath, const char* outputPath) {
    std::ofstream out(outputPath, std::ios::trunc);
    out << "// Generated at build time from " << grammarPath << ": the SPIR-V opcode names.\n"
        << "#include \"spirv_shader_opcodes.h\"\n\n"
        << "namespace Ulvo::SpirvOpcodes {\n\n"
        << "const NamedOpcode grammarOpcodeNames[] = {\n";
    for (const NamedOpcode& opcode : opcodes) {
        out << "    {" << opcode.opcode << ", \"" << opcode.name << "\"},\n";
    }
    out << "};\n\n"
        << "const size_t grammarOpcodeNameCount = " << opcodes.size() << ";\n\n"
        << "}  // namespace Ulvo::SpirvOpcodes\n";
    if (!out.flush()) {
        throw std::runtime_error(std::string("cannot write ") + outputPath);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <spirv.core.grammar.json> <output .cpp>\n", argv[0]);
        return 2;
    }
    try {
        writeTable(readOpcodes(argv[1]), argv[1], argv[2]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "spirv_shader_opcode_names: %s\n", error.what());
        return 1;
    }
    return 0;
}
