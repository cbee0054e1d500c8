// Prints the XXH3-64 digest of a cartridge dump's big-endian image, the value the build setting
// KORVEL_CARTRIDGE_XXH3 takes, and writes that image to a second file so that its SHA-1 can be
// taken and compared with the SHA-1 the user's edition is known by:
//   korvel_cartridge_digests <dump> <big-endian image to write>
#include <cinttypes>
#include <cstdio>

#include "platform/files.h"
#include "recomp/cartridge.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: korvel_cartridge_digests <dump> <big-endian image to write>\n");
        return 2;
    }
    std::vector<uint8_t> dump = recomp::read_whole_file(argv[1], recomp::largest_cartridge_file);
    if (dump.empty()) {
        std::fprintf(stderr, "%s cannot be read, is empty or is larger than a cartridge dump\n", argv[1]);
        return 1;
    }
    std::optional<std::vector<uint8_t>> image = recomp::big_endian_image(std::move(dump));
    if (!image) {
        std::fprintf(stderr, "%s has no .z64, .v64 or .n64 byte-order mark\n", argv[1]);
        return 1;
    }
    if (!platform::write_file_and_flush(argv[2], *image)) {
        std::fprintf(stderr, "%s cannot be written\n", argv[2]);
        return 1;
    }
    std::printf("%016" PRIX64 "\n", recomp::cartridge_digest(*image));
    return 0;
}
