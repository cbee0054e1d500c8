#pragma once
// Model files as the game stores them, for tests of the model loader and its callers.
#include <cstdint>
#include <vector>

namespace generated_test {

// Appends a big-endian word.
inline void put_word(std::vector<uint8_t>& bytes, uint32_t word) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<uint8_t>(word >> shift));
    }
}
// Where the first part's display list lies in a model file of `mesh_lists` records (the
// second's 8 bytes further).
inline uint32_t first_list_offset(uint32_t mesh_lists) {
    return 12 * mesh_lists + 48;
}
inline uint32_t materials_offset(uint32_t mesh_lists) {
    return 12 * mesh_lists;
}

// A model file of `mesh_lists` MeshList records as the game stores it: every record has the
// same two parts; the array pointers hold file offsets, and the material pointers, the first
// material's texture record and the display-list addresses hold segment-14 addresses. Layout
// behind the records: the material array, the list array, the two materials (8 bytes each),
// a 16-byte texture record, the two lists.
inline std::vector<uint8_t> model_file(uint32_t mesh_lists) {
    constexpr uint32_t segment_14 = 0x0E000000;
    const uint32_t materials = materials_offset(mesh_lists);
    const uint32_t lists = materials + 8;
    const uint32_t texture = materials + 32;
    const uint32_t first_list = first_list_offset(mesh_lists);
    std::vector<uint8_t> bytes;
    for (uint32_t n = 0; n < mesh_lists; ++n) {
        put_word(bytes, 2u << 16);
        put_word(bytes, segment_14 | materials);
        put_word(bytes, segment_14 | lists);
    }
    for (uint32_t word : {segment_14 | (materials + 16), segment_14 | (materials + 24),  // materials
                          segment_14 | first_list, segment_14 | (first_list + 8),        // lists
                          1u, segment_14 | texture, 0u, 0u}) {                           // the two materials
        put_word(bytes, word);
    }
    bytes.resize(first_list, 0);  // the texture record
    for (int n = 0; n < 2; ++n) {
        put_word(bytes, 0xDF000000);
        put_word(bytes, 0);
    }
    return bytes;
}

}  // namespace generated_test
