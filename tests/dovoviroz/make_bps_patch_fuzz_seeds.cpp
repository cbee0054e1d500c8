// Writes the seeds of the BPS patch fuzz target (patches made by the tests' encoder) into the
// seeds folder given, normally tests/fuzz/seeds/.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "support/bps_patch_builder.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_bps_patch_fuzz_seeds <seeds folder>\n");
        return 2;
    }
    std::filesystem::path folder = std::filesystem::path(argv[1]) / "bps_patch";
    std::filesystem::create_directories(folder);
    for (const auto& [name, patch] : test_support::bps::fuzz_seeds()) {
        std::ofstream stream(folder / name, std::ios::binary | std::ios::trunc);
        stream.write(reinterpret_cast<const char*>(patch.data()), static_cast<std::streamsize>(patch.size()));
        if (!stream) {
            std::fprintf(stderr, "could not write %s\n", (folder / name).c_str());
            return 1;
        }
    }
    return 0;
}
