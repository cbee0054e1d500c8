// Writes the synthetic cartridge the test host accepts, for running the test host by hand:
//   make_synthetic_cartridge <path>
#include <cstdio>

#include "support/synthetic_cartridge.h"
#include "synthetic_edition.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_synthetic_cartridge <path>\n");
        return 2;
    }
    test_support::write_cartridge(argv[1], test_support::synthetic_edition_image(),
                                  test_support::CartridgeByteOrder::z64);
    return 0;
}
