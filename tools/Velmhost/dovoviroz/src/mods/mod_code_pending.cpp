// The operation of a load that links built mod code. It is not available yet: a load reaches it
// only once a code mod's code was built, and then the program ends naming it.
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

CodeModLoadError ModContext::resolve_mod_code(ModHandle&, uint64_t, const BasePatchedLookup&, std::string&) {
    end_at_missing_operation("ModContext::resolve_mod_code", "linking a code mod", __LINE__);
}

}  // namespace recomp::mods
