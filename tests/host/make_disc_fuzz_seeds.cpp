// Writes the seeds of the disc fuzz targets (the project's test disc images and disc audio) into
// the seeds folder given, normally tests/fuzz/seeds/: one folder per target.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/disc_audio_builders.h"
#include "support/disc_image_builder.h"

namespace {

bool write_seeds(const std::filesystem::path& folder, const std::vector<test_support::disc::SeedImage>& seeds) {
    std::filesystem::create_directories(folder);
    for (const test_support::disc::SeedImage& seed : seeds) {
        std::ofstream stream(folder / seed.file_name, std::ios::binary | std::ios::trunc);
        stream.write(reinterpret_cast<const char*>(seed.bytes.data()), static_cast<std::streamsize>(seed.bytes.size()));
        if (!stream) {
            std::fprintf(stderr, "could not write %s\n", (folder / seed.file_name).c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_disc_fuzz_seeds <seeds folder>\n");
        return 2;
    }
    std::filesystem::path seeds(argv[1]);
    bool written = write_seeds(seeds / "disc_image", test_support::disc::fuzz_seeds());
    for (const std::string target : {"playstation_xa", "dreamcast_str", "dreamcast_kat"}) {
        written = written && write_seeds(seeds / target, test_support::disc::audio_fuzz_seeds(target));
    }
    return written ? 0 : 1;
}
