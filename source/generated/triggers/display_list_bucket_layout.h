#pragma once
// The display-list bucket table: one entry per distinct key (the called-list address in the
// second word of a level block's first command). The level-data overlay registers commands in
// it; the two bucket sorts reuse it to regroup a frame's calls by bucket.
#include <cstdint>

namespace generated::triggers {

// also: material_call_table
inline constexpr uint32_t dl_bucket_table = 0x80158E78;
inline constexpr uint32_t dl_bucket_count = 128;
// The last entry can only ever be the end marker behind the used ones, so at most 127 keys fit.
inline constexpr uint32_t dl_bucket_key_capacity = dl_bucket_count - 1;

namespace dl_bucket {
inline constexpr uint32_t size = 16;
inline constexpr uint32_t key = 0x0;
// While registering: 1 = entry in use, 0 = end of the used entries. While sorting the same word
// is the bucket's size in commands.
inline constexpr uint32_t in_use = 0x4;
inline constexpr uint32_t count = in_use;
inline constexpr uint32_t output = 0x8;         // while sorting: where the bucket's next command goes
inline constexpr uint32_t first_pending = 0xC;  // while sorting: 1 until the first element is copied
}  // namespace dl_bucket

inline constexpr uint32_t dl_bucket_entry(uint32_t index) {
    return dl_bucket_table + dl_bucket::size * index;
}

}  // namespace generated::triggers
