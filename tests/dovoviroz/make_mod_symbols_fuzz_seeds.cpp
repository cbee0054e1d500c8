// Writes the seeds of the mod-symbols fuzz target (code mods made by the test fixture builder)
// into the seeds folder given, normally tests/fuzz/seeds/.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "support/mod_code_files.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_mod_symbols_fuzz_seeds <seeds folder>\n");
        return 2;
    }
    std::filesystem::path folder = std::filesystem::path(argv[1]) / "mod_symbols";
    std::filesystem::create_directories(folder);
    for (const auto& [name, input] : test_support::mod_code::mod_symbols_fuzz_seeds()) {
        std::ofstream stream(folder / name, std::ios::binary | std::ios::trunc);
        stream.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
        if (!stream) {
            std::fprintf(stderr, "could not write %s\n", (folder / name).c_str());
            return 1;
        }
    }
    return 0;
}
