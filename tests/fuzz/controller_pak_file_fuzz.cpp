// Fuzz target for the reader of controller-pak files (.mpk): any bytes are read as a pak file,
// and inputs shorter than a pak are also laid over a freshly formatted image, so that the
// identity check sees them at a pak's size. An accepted image has every block read and, for
// blocks named by the input, writes of the input's bytes weighed. Built with libFuzzer it runs
// as a fuzzer; the host tests link it too and replay damaged pak files through it, under
// AddressSanitizer when built with it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "fuzz_entry.h"
#include "host/controller_pak_image.h"

namespace {

void use_image(const host::PakImage& image, std::span<const uint8_t> input) {
    for (uint32_t block = 0; block < host::pak_address_blocks; ++block) {
        host::PakBlock bytes = host::read_pak_block(image, block);
        (void)bytes;
    }
    // Each 34 bytes of the input: a block number (any of the 65,536 a game could ask for,
    // cut to the range the host accepts) and the 32 bytes to write.
    for (std::size_t at = 0; at + 2 + host::pak_block_size <= input.size() && at < 64 * 34; at += 34) {
        uint32_t block = (input[at] << 8 | input[at + 1]) % host::pak_address_blocks;
        host::PakBlock data;
        std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(at + 2), host::pak_block_size, data.begin());
        host::pak_block_write_changes(image, block, data, (input[at] & 0x80) != 0);
    }
}

}  // namespace

KORVEL_FUZZ_TARGET(fuzz_controller_pak_file) {
    std::span<const uint8_t> input(data, size);
    if (std::optional<host::PakImage> image = host::pak_image_from_file(input)) {
        use_image(*image, input);
    }
    if (size < host::pak_image_size) {
        host::PakImage overlaid = host::make_formatted_pak_image(0);
        std::copy(input.begin(), input.end(), overlaid.begin());
        if (std::optional<host::PakImage> image = host::pak_image_from_file(overlaid)) {
            use_image(*image, input);
        }
    }
    return 0;
}
