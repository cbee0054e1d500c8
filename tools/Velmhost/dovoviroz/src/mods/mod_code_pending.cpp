// Recompiling hooked base functions, the step of a load after linking. It is not available
// yet: a load that hooks a game function no mod replaces ends the program naming it.
#include <cstdio>

#include "osrt/errors.h"
#include "recomp/mods/mod_context.h"

namespace recomp::mods {
namespace {

[[noreturn]] void end_at_missing_operation(const char* operation, const char* purpose, int line) {
    std::fprintf(stderr, "[pending] %s (%s) is not available yet\n", operation, purpose);
    osrt::quick_exit_with_location(__FILE__, line, operation, 1);
}

}  // namespace

std::vector<ModLoadFailure> ModContext::regenerate_hooked_functions(const std::vector<HookedBaseFunction>&,
                                                                    const SectionAddressMap&,
                                                                    const BasePatchedLookup&,
                                                                    std::span<const uint8_t>) {
    end_at_missing_operation("ModContext::regenerate_hooked_functions", "recompiling hooked game functions",
                             __LINE__);
}

}  // namespace recomp::mods
