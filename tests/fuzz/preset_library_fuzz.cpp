// Fuzz target for preset library files (libFuzzer entry point): any bytes loaded as a file into
// the draw-call library, the material library and the scene library must never let an exception
// out of the load, and the presets a load kept (all of them, or those before a failing element) must be
// saved to a file that loads into a new library which saves the very same file again. A library
// that kept nothing is saved as null, which loads nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz_entry.h"
#include "scratch_folder.h"
#include "ulvo/draw_call_presets.h"
#include "ulvo/material_presets.h"
#include "ulvo/preset_scene.h"

namespace {

namespace fs = std::filesystem;

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

std::string fileText(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    require(stream.is_open());
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

template <typename Library>
void checkLoadedLibrary(const fs::path& input) {
    const fs::path& folder = fuzz_support::scratch_folder();
    Library library;
    library.load(input);
    const fs::path written = folder / "written.json";
    require(library.save(written));
    Library reread;
    const bool loaded = reread.load(written);
    require(loaded == !library.presetMap.empty());
    require(reread.presetMap.size() == library.presetMap.size());
    const fs::path rewritten = folder / "rewritten.json";
    require(reread.save(rewritten));
    require(fileText(rewritten) == fileText(written));
}

}  // namespace

KORVEL_FUZZ_TARGET(fuzz_preset_library) {
    const fs::path input = fuzz_support::scratch_folder() / "input.json";
    {
        std::ofstream stream(input, std::ios::binary | std::ios::trunc);
        stream.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        require(stream.good());
    }
    checkLoadedLibrary<Ulvo::DrawCallLibrary>(input);
    checkLoadedLibrary<Ulvo::MaterialLibrary>(input);
    checkLoadedLibrary<Ulvo::SceneLibrary>(input);
    return 0;
}
