// Build-time check of the SPIR-V modules the specializer will get.
//
//   spirv_shader_check <module.spv>...
//
// Parses every module with the specializer's own parser, so that a module it would refuse (an
// opcode outside its subset, a loop whose values flow through a phi, a switch without an integer
// constant) fails the build instead of a user's frame. Exits with 1 when any module is refused.
#include <cstdio>
#include <fstream>
#include <vector>

#include "ulvo/spirv_shader.h"

namespace {

bool readModule(const char* path, std::vector<uint32_t>& words, size_t& byteSize) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) {
        return false;
    }
    byteSize = static_cast<size_t>(file.tellg());
    words.assign((byteSize + sizeof(uint32_t) - 1) / sizeof(uint32_t), 0);
    file.seekg(0);
    return static_cast<bool>(file.read(reinterpret_cast<char*>(words.data()), static_cast<std::streamsize>(byteSize)));
}

}  // namespace

int main(int argc, char** argv) {
    int refused = 0;
    for (int i = 1; i < argc; i++) {
        std::vector<uint32_t> words;
        size_t byteSize = 0;
        if (!readModule(argv[i], words, byteSize)) {
            std::fprintf(stderr, "%s: cannot read the module.\n", argv[i]);
            refused++;
            continue;
        }
        Ulvo::SpirvShader shader;
        if (!shader.parse(words.data(), byteSize)) {
            std::fprintf(stderr, "%s: the SPIR-V specializer cannot use this module.\n", argv[i]);
            refused++;
        }
    }
    return refused == 0 ? 0 : 1;
}
