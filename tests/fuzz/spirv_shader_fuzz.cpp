// libFuzzer target: the renderer's SPIR-V module parser on arbitrary bytes. Whatever the bytes,
// parsing must end (accepting the module or refusing it with one line) without reading past
// them. The SPIR-V test modules the shader tests build (spirv_modules/*.spv in their build folder)
// make a good seed corpus; renderer_shaders_tests replays a fixed set of mutations of them.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_entry.h"
#include "ulvo/spirv_shader.h"

KORVEL_FUZZ_TARGET(fuzz_spirv_shader) {
    // The parser reads aligned 32-bit words: copy the input into a buffer of exactly its whole
    // words, so a read past them is a read past the buffer.
    std::vector<uint32_t> words(size / sizeof(uint32_t));
    if (!words.empty()) {
        std::memcpy(words.data(), data, words.size() * sizeof(uint32_t));
    }
    Ulvo::SpirvShader shader;
    shader.parse(words.data(), size);
    return 0;
}
