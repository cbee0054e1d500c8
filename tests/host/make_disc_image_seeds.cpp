// Writes the disc image fuzz target's seeds (the project's test disc images) into the folder
// given, normally tests/fuzz/seeds/disc_image/.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "support/disc_image_builder.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_disc_image_seeds <folder>\n");
        return 2;
    }
    std::filesystem::path folder(argv[1]);
    std::filesystem::create_directories(folder);
    for (const test_support::disc::SeedImage& seed : test_support::disc::fuzz_seeds()) {
        std::ofstream stream(folder / seed.file_name, std::ios::binary | std::ios::trunc);
        stream.write(reinterpret_cast<const char*>(seed.bytes.data()), static_cast<std::streamsize>(seed.bytes.size()));
        if (!stream) {
            std::fprintf(stderr, "could not write %s\n", (folder / seed.file_name).c_str());
            return 1;
        }
    }
    return 0;
}
