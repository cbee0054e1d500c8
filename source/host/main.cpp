// KorvelDunmereRecompiled: the program's entry point.
#include "host/program.h"

namespace {

// The supported edition's digests come from the build settings KORVEL_CARTRIDGE_XXH3 and
// KORVEL_CARTRIDGE_SHA1; without them every dump is refused.
host::CartridgeEdition product_edition() {
#ifdef KORVEL_CARTRIDGE_XXH3
    return {KORVEL_CARTRIDGE_XXH3, KORVEL_CARTRIDGE_SHA1};
#else
    return {};
#endif
}

}  // namespace

int main(int argc, char** argv) {
    return host::run_program(argc, argv, product_edition());
}
