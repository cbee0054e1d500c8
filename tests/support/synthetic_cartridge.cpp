/*
 * Makes repeatable cartridge images and stores them in a chosen byte order. The big-endian image
 * is the common source: in_byte_order rearranges a copy for write_cartridge, while the digest is
 * taken from the big-endian bytes, so it does not depend on the order written.
 */
#include "support/synthetic_cartridge.h"

#include <xxhash.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace test_support {
namespace {

std::vector<uint8_t> padded_to_words(std::span<const uint8_t> image) {
    std::vector<uint8_t> padded(image.begin(), image.end());
    // Rounds up to a multiple of 4: 5 bytes become 8, and 8 stay 8.
    padded.resize((padded.size() + 3) & ~std::size_t{3}, 0);
    return padded;
}

}  // namespace

std::vector<uint8_t> make_cartridge_image(const std::string& header_name, uint32_t seed, std::size_t size) {
    std::vector<uint8_t> image(size);
    uint32_t state = seed * 2654435761u + 1;  // xorshift32 needs a non-zero state
    for (uint8_t& byte : image) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<uint8_t>(state >> 24);
    }
    const uint8_t mark[4] = {0x80, 0x37, 0x12, 0x40};
    // The mark and name overwrite bytes already generated, so changing the name leaves the rest of
    // the image alone.
    std::copy_n(mark, std::min<std::size_t>(4, size), image.begin());
    std::string name = header_name;
    name.resize(cartridge_name_length, ' ');
    for (std::size_t i = 0; i < name.size() && cartridge_name_offset + i < size; ++i) {
        image[cartridge_name_offset + i] = static_cast<uint8_t>(name[i]);
    }
    return image;
}

std::vector<uint8_t> in_byte_order(std::span<const uint8_t> big_endian, CartridgeByteOrder order) {
    // This order is returned at its own length, without padding.
    if (order == CartridgeByteOrder::z64) {
        return {big_endian.begin(), big_endian.end()};
    }
    std::vector<uint8_t> image = padded_to_words(big_endian);
    for (std::size_t i = 0; i < image.size(); i += 4) {
        uint8_t* word = image.data() + i;
        // The mark 80 37 12 40 becomes 40 12 37 80 here, and 37 80 40 12 in the other branch.
        if (order == CartridgeByteOrder::n64) {
            std::reverse(word, word + 4);
        } else {
            std::swap(word[0], word[1]);
            std::swap(word[2], word[3]);
        }
    }
    return image;
}

void write_cartridge(const std::filesystem::path& path, std::span<const uint8_t> big_endian, CartridgeByteOrder order) {
    std::vector<uint8_t> bytes = in_byte_order(big_endian, order);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open ends here too, since the stream stays failed through the write.
    if (!file) {
        throw std::runtime_error("cannot write the synthetic cartridge " + path.string());
    }
}

uint64_t expected_cartridge_digest(std::span<const uint8_t> big_endian) {
    std::vector<uint8_t> padded = padded_to_words(big_endian);
    return XXH3_64bits(padded.data(), padded.size());
}

}  // namespace test_support
